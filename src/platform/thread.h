#pragma once
// Threads with a stack size of our choosing (std::thread cannot set one).
#include <cstddef>
#include <functional>
#include <string>

#include "platform/result.h"

namespace platform {

// Starts fn on a detached thread; fails with the system's text when no thread can be made.
Status spawn_detached(std::size_t stack_size, std::function<void()> fn);
// Runs fn on a new thread and waits for it to end.
Status run_on_thread(std::size_t stack_size, std::function<void()> fn);

}  // namespace platform
