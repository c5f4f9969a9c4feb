#pragma once
// The update state: the feed kept from shell.json, the person's choice of automatic checks in
// updates.json, and the flag of the one check that may run at a time.
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/command.h"
#include "platform/ipc.h"
#include "shell/shell_config.h"

namespace updates {

using shell::UpdateConfig;

struct Updates {
  std::optional<UpdateConfig> feed;
  std::optional<std::filesystem::path> file;  // updates.json
  std::mutex prefs_mutex;
  std::optional<bool> prefs;
  std::mutex busy_mutex;  // never held together with prefs_mutex
  bool busy = false;
};

// The feed kept from shell.json's `updates`: its endpoint begins with "https://" exactly and its
// key is not blank once Unicode white space is trimmed; the record is kept as written.
std::optional<UpdateConfig> usable_feed(const std::optional<UpdateConfig>& config);

// Unicode White_Space at both ends of UTF-8 text removed.
std::string_view trim_white_space(std::string_view text);

// The stored choice read from updates.json: {"auto": true|false|null} (other members ignored,
// a second `auto` unreadable) or [true|false|null] or []; anything else is unset.
std::optional<bool> read_prefs(std::string_view bytes);
// The file's content for a choice: {"auto":true} or {"auto":false}, nothing more.
std::string prefs_bytes(bool on);

std::shared_ptr<Updates> make_updates(const std::optional<UpdateConfig>& config,
                                      std::optional<std::filesystem::path> file);

// Whether the start-up check runs: never without a feed; else the stored choice, else the
// feed's default.
bool auto_enabled(Updates& up);

// {"available":…,"auto":…}, compact.
std::string status_json(Updates& up);

// Stores the choice, writes updates.json (failures ignored) and answers the status.
std::string set_auto(Updates& up, bool on);

void ox_updates_status(const platform::IpcResponder& reply, Updates& up);
void ox_updates_set_auto(const platform::IpcResponder& reply, platform::Arg<"on", bool> on, Updates& up);

}  // namespace updates
