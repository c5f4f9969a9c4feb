#pragma once
// A later launch of the program, handed over to this instance.
#include <string>
#include <vector>

#include "platform/app.h"

namespace shell {

// Runs on the single-instance plugin's thread: delivers the launch files among args (program
// name first) and brings `main` forward.
void handle_second_launch(platform::App& app, std::vector<std::string> args, std::string cwd);

}  // namespace shell
