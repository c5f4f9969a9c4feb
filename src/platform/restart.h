#pragma once
// Replacing the running process with a program: what a restart into an installed update ends with.
#include <string>
#include <vector>

namespace platform {

// Replaces this process with program, given args with the first one (the program's name)
// replaced by program. Every descriptor but the standard three is closed on the way and the
// signal mask cleared, so the new image starts as a fresh launch would. Does not return: a
// failed exec ends the process with status 1.
[[noreturn]] void exec_program(const std::string& program, const std::vector<std::string>& args);

}  // namespace platform
