#pragma once

namespace shell {

// The process's main routine: describes the application, builds its context on a thread of its
// own, and runs the event loop until the process ends.
[[noreturn]] void run_shell(int argc, char** argv);

}  // namespace shell
