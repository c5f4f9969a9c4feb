#pragma once
// The shell core's own commands.
#include <string>

#include <nlohmann/json.hpp>

#include "platform/command.h"
#include "platform/ipc.h"
#include "shell/shell_config.h"

namespace platform {
class App;
}

namespace shell {

// The shell's information record, members in ascending order of their names.
nlohmann::json shell_info(const ShellConfig& cfg, const std::string& window_label, const std::string& shell_version);

void ox_info(const platform::IpcResponder& reply, platform::App& app, platform::Caller caller, const ShellConfig& cfg);
void ox_set_fullscreen(const platform::IpcResponder& reply, platform::Arg<"on", bool> on, platform::App& app,
                       platform::Caller caller);

}  // namespace shell
