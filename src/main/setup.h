#pragma once
// The set-up routine: configuration, the shared states, launch files and the window `main`.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/app.h"
#include "platform/window.h"

namespace shell {

platform::Status setup_shell(platform::App& app);

// The launch paths among args (without the program's name), in order: arguments not beginning
// with "-" that, absolute or joined to cwd, name an existing regular file (links followed) and
// have no ".." component. The joined text is kept as it is.
std::vector<std::string> launch_files(const std::string& cwd, const std::vector<std::string>& args);

// The process's working folder, or "" when it cannot be read.
std::string working_folder();

platform::Window* main_window(platform::App& app);

}  // namespace shell
