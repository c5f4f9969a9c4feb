#pragma once
// Every thread of the program starts here: named, so that top, gdb and /proc show which is
// which, and with a stack size of our choosing (std::thread can set neither).
#include <pthread.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <utility>

#include "platform/result.h"

namespace platform {

// A thread's name as the system keeps it: 1 to 15 bytes (the kernel's limit), checked when the
// program is compiled.
class ThreadName {
 public:
  consteval ThreadName(const char* name) : name_(name) {  // implicit: callers write the literal
    std::size_t n = 0;
    while (name[n]) ++n;
    if (n == 0 || n > 15) throw "a thread name has 1 to 15 bytes";  // fails the compilation
  }
  const char* c_str() const { return name_; }

 private:
  const char* name_;
};

// The system's default stack size (that of std::thread), for threads that run arbitrary work.
inline constexpr std::size_t kDefaultStack = 0;

// Starts fn on a detached thread; fails with the system's text when no thread can be made.
Status spawn_detached(ThreadName name, std::size_t stack_size, std::function<void()> fn);
// Like spawn_detached, without the caller paying for the thread's start: a starter thread makes
// the new thread soon after, and calls failed (on the starter) when none can be made. Starting
// a thread costs tens of microseconds, which the main loop must not spend once per request.
void spawn_detached_soon(ThreadName name, std::size_t stack_size, std::function<void()> fn,
                         std::function<void()> failed);
// Runs fn on a new thread and waits for it to end.
Status run_on_thread(ThreadName name, std::size_t stack_size, std::function<void()> fn);

// A thread that its owner waits for (join) before what the thread uses goes away; dropping it
// joins it as well.
class Thread {
 public:
  Thread() = default;
  static Result<Thread> start(ThreadName name, std::size_t stack_size, std::function<void()> fn);
  Thread(Thread&& other) noexcept : thread_(std::exchange(other.thread_, std::nullopt)) {}
  Thread& operator=(Thread&& other) noexcept;
  ~Thread() { join(); }

  void join();

 private:
  explicit Thread(pthread_t thread) : thread_(thread) {}
  std::optional<pthread_t> thread_;
};

}  // namespace platform
