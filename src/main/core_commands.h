#pragma once
// The shell core's own commands.
#include <string>

#include <nlohmann/json.hpp>

#include "platform/ipc.h"
#include "shell/shell_config.h"

namespace shell {

// The shell's information record, members in ascending order of their names.
nlohmann::json shell_info(const ShellConfig& cfg, const std::string& window_label, const std::string& shell_version);

void ox_info(platform::IpcCall& call);
void ox_set_fullscreen(platform::IpcCall& call);

}  // namespace shell
