#pragma once
// The async runtime: a few workers for command tasks, and a blocking pool that grows with demand
// for work that waits (dialogs, whole-file reads and writes, timers).
#include <functional>
#include <memory>

namespace platform {

class Runtime {
 public:
  explicit Runtime(unsigned workers);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Runs a short task on a worker; tasks hand anything that waits to spawn_blocking.
  void spawn(std::function<void()> task);
  // Runs a job that may block on a thread of the blocking pool; a new thread starts when none
  // is idle, and idle threads end after a while.
  void spawn_blocking(std::function<void()> job);

 private:
  struct Pool;
  std::shared_ptr<Pool> workers_;
  std::shared_ptr<Pool> blocking_;
};

}  // namespace platform
