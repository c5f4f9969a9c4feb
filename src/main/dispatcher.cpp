/*
 * Finds the handler of a page command by name in a constant table and decides where it runs.
 * dispatch_command looks the name up, then either runs the bound handler before returning or moves
 * the call into a task on the app's runtime. An unknown name gives false and leaves the call
 * untouched, so the caller can still answer it.
 */
#include "main/dispatcher.h"

#include <cstring>
#include <string_view>

#include "account/account.h"
#include "account/commands.h"
#include "control/commands.h"
#include "control/control.h"
#include "control/relay.h"
#include "files/commands.h"
#include "files/grants.h"
#include "files/launch.h"
#include "main/core_commands.h"
#include "platform/app.h"
#include "platform/bind.h"
#include "shell/shell_config.h"
#include "updates/check.h"
#include "updates/updates.h"
#include "windows/close.h"
#include "windows/commands.h"
#include "windows/suite.h"

namespace shell {
namespace {

using platform::bound;

// Gui handlers run inside dispatch_command, on the thread that called it, so a slow one holds that
// thread up. Task handlers run after being handed to the runtime and must not count on that
// thread.
enum class Runs { Gui, Task };

struct Command {
  std::string_view name;
  Runs runs;
  // The binding gives handlers with different parameter lists this one signature, which is what
  // lets them share a table.
  void (*run)(platform::IpcCall&);  // the command bound by its parameters (platform/bind.h)
};

// Commands of subsystems not built yet are absent: their names are unknown until then.
constexpr Command kCommands[] = {
    {"ox_info", Runs::Gui, bound<ox_info>},
    {"ox_set_fullscreen", Runs::Gui, bound<ox_set_fullscreen>},
    {"ox_open_dialog", Runs::Task, bound<files::ox_open_dialog>},
    {"ox_save_dialog", Runs::Task, bound<files::ox_save_dialog>},
    {"ox_open_folder_dialog", Runs::Task, bound<files::ox_open_folder_dialog>},
    {"ox_read_file", Runs::Task, bound<files::ox_read_file>},
    {"ox_write_file", Runs::Task, bound<files::ox_write_file>},
    {"ox_stat", Runs::Gui, bound<files::ox_stat>},
    {"ox_list_dir", Runs::Gui, bound<files::ox_list_dir>},
    {"ox_launch_files", Runs::Gui, bound<files::ox_launch_files>},
    {"ox_account_status", Runs::Task, bound<account::ox_account_status>},
    {"ox_account_sign_in", Runs::Task, bound<account::ox_account_sign_in>},
    {"ox_account_cancel", Runs::Task, bound<account::ox_account_cancel>},
    {"ox_account_sign_out", Runs::Task, bound<account::ox_account_sign_out>},
    {"ox_account_open_device", Runs::Task, bound<account::ox_account_open_device>},
    {"ox_account_window", Runs::Gui, bound<account::ox_account_window>},
    {"ox_cloud_request", Runs::Task, bound<account::ox_cloud_request>},
    {"ox_windows_open", Runs::Gui, bound<windows::ox_windows_open>},
    {"ox_windows_list", Runs::Gui, bound<windows::ox_windows_list>},
    {"ox_windows_focus", Runs::Gui, bound<windows::ox_windows_focus>},
    {"ox_windows_focus_hub", Runs::Gui, bound<windows::ox_windows_focus_hub>},
    {"ox_close_window", Runs::Gui, bound<windows::ox_close_window>},
    {"ox_control_start", Runs::Gui, bound<control::ox_control_start>},
    {"ox_control_stop", Runs::Gui, bound<control::ox_control_stop>},
    {"ox_control_server", Runs::Gui, bound<control::ox_control_server>},
    {"ox_control_new_token", Runs::Gui, bound<control::ox_control_new_token>},
    {"ox_control_drop_session", Runs::Gui, bound<control::ox_control_drop_session>},
    {"ox_control_reply", Runs::Gui, bound<control::ox_control_reply>},
    {"ox_updates_status", Runs::Gui, bound<updates::ox_updates_status>},
    {"ox_updates_set_auto", Runs::Gui, bound<updates::ox_updates_set_auto>},
    {"ox_updates_check", Runs::Task, bound<updates::ox_updates_check>},
};

// Exact, case-sensitive match; the length decides first, so most names fail without a byte compared.
const Command* find(std::string_view name) {
  // The first match wins, so a second entry with the same name would not be reached. The pointer
  // returned refers to the constant table and stays valid for the whole run.
  for (const auto& c : kCommands)
    if (c.name.size() == name.size() && std::memcmp(c.name.data(), name.data(), name.size()) == 0) return &c;
  return nullptr;
}

}  // namespace

bool dispatch_command(platform::IpcCall& call) {
  const Command* command = find(call.command);
  if (!command) return false;
  if (command->runs == Runs::Gui) {
    command->run(call);
    return true;
  }
  // Taken before the call is moved into the task, since call must not be read afterwards. The task
  // owns the moved call because the caller's object may be gone by the time it runs.
  platform::App& app = *call.app;
  app.runtime().spawn(
      [call = std::move(call), run = command->run]() mutable { platform::ipc::run_guarded(call, run); });
  // For a task, true means that the command was found and handed over, not that it has finished;
  // its outcome reaches the page through the call's own reply.
  return true;
}

// This repeats the name from kCommands, so renaming that entry means changing it here as well.
bool takes_body_into_file(std::string_view command) { return command == "ox_write_file"; }

}  // namespace shell
