#pragma once
// Threads with a stack size of our choosing (std::thread cannot set one).
#include <cstddef>
#include <functional>
#include <string>

#include "platform/result.h"

namespace platform {

// Starts fn on a detached thread; fails with the system's text when no thread can be made.
Status spawn_detached(std::size_t stack_size, std::function<void()> fn);
// Like spawn_detached, without the caller paying for the thread's start: a starter thread makes
// the new thread soon after, and calls failed (on the starter) when none can be made. Starting
// a thread costs tens of microseconds, which the main loop must not spend once per request.
void spawn_detached_soon(std::size_t stack_size, std::function<void()> fn, std::function<void()> failed);
// Runs fn on a new thread and waits for it to end.
Status run_on_thread(std::size_t stack_size, std::function<void()> fn);

}  // namespace platform
