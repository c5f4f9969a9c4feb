#include "platform/runtime.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>

#include "platform/guard.h"
#include "platform/thread.h"

namespace platform {

// Threads are detached and hold the pool by shared ownership, so a pool outlives its Runtime
// until its last thread has seen the stop flag.
struct Runtime::Pool {
  explicit Pool(ThreadName thread_name) : name(thread_name) {}

  const ThreadName name;
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> jobs;
  unsigned idle = 0;
  unsigned threads = 0;
  unsigned max_threads = 0;  // 0: grow without bound
  bool fixed = false;        // fixed pools keep their threads for good
  bool stop = false;

  static void run(std::shared_ptr<Pool> pool) {
    std::unique_lock lock(pool->mutex);
    for (;;) {
      if (pool->jobs.empty()) {
        if (pool->stop) break;
        ++pool->idle;
        bool woke = true;
        if (pool->fixed)
          pool->wake.wait(lock, [&] { return pool->stop || !pool->jobs.empty(); });
        else
          woke = pool->wake.wait_for(lock, std::chrono::seconds(30), [&] { return pool->stop || !pool->jobs.empty(); });
        --pool->idle;
        if (!woke) break;  // idle long enough: give the thread back
        continue;
      }
      auto job = std::move(pool->jobs.front());
      pool->jobs.pop_front();
      lock.unlock();
      // A call whose job failed is still answered: its responder answers when dropped.
      guarded("task", job);
      job = nullptr;  // captured values die outside the lock
      lock.lock();
    }
    --pool->threads;
  }

  void push(std::shared_ptr<Pool> self, std::function<void()> job) {
    std::lock_guard lock(mutex);
    jobs.push_back(std::move(job));
    if (idle >= jobs.size() || (max_threads && threads >= max_threads)) {
      wake.notify_one();
      return;
    }
    ++threads;
    if (auto started = spawn_detached(name, kDefaultStack, [self] { run(self); }); !started) {
      // As std::thread would: the job is not taken and the caller hears why.
      --threads;
      jobs.pop_back();
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), started.error().message);
    }
  }
};

Runtime::Runtime(unsigned workers)
    : workers_(std::make_shared<Pool>(ThreadName("worker"))),
      blocking_(std::make_shared<Pool>(ThreadName("blocking"))) {
  workers_->fixed = true;
  workers_->max_threads = workers ? workers : 1;
}

Runtime::~Runtime() {
  for (auto* pool : {workers_.get(), blocking_.get()}) {
    std::lock_guard lock(pool->mutex);
    pool->stop = true;
    pool->wake.notify_all();
  }
}

void Runtime::spawn(std::function<void()> task) { workers_->push(workers_, std::move(task)); }

void Runtime::spawn_blocking(std::function<void()> job) { blocking_->push(blocking_, std::move(job)); }

}  // namespace platform
