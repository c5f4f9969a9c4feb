/*
 * Checks the ways of starting a thread: detached, detached soon, run and joined, owned, and
 * through the runtime's two kinds of job. One test starts many jobs at once and collects their
 * thread ids; the other has each thread report its own name, through a promise where nothing joins
 * the thread.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "platform/runtime.h"
#include "platform/thread.h"

namespace {

using namespace std::chrono_literals;

// Every job asked for runs, each on a thread of its own, none on the asking thread.
TEST(ThreadStart, EveryJobGetsItsOwnThreadSoon) {
  constexpr int kJobs = 200;
  std::mutex mutex;
  std::set<std::thread::id> threads;
  std::atomic<int> done{0}, failed{0};
  for (int i = 0; i < kJobs; ++i)
    platform::spawn_detached_soon(
        "test-soon", 256 * 1024,
        [&] {
          {
            std::lock_guard lock(mutex);
            threads.insert(std::this_thread::get_id());
          }
          std::this_thread::sleep_for(20ms);  // alive together, so no thread id is reused
          ++done;
        },
        [&] { ++failed; });
  // Waits up to 10 s for each job to report. The jobs use this function's locals by reference, so
  // they must be finished before it returns.
  for (int waited = 0; done + failed < kJobs && waited < 1000; ++waited) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(done, kJobs);
  EXPECT_EQ(failed, 0);
  std::lock_guard lock(mutex);
  EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
  EXPECT_GT(threads.size(), 1u);
}

std::string this_threads_name() {
  // Linux limits a thread name to 16 bytes with the closing NUL, so 15 characters are the most
  // that fit.
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

// Every way of starting a thread names it, as top, gdb and /proc show it.
TEST(ThreadStart, ThreadsCarryTheirNames) {
  // A slot for one thread's name. The job shares ownership of the promise, so a job that runs late
  // still has a valid one to set. The promise is declared first because the future is made from
  // it.
  struct Named {
    std::shared_ptr<std::promise<std::string>> promise = std::make_shared<std::promise<std::string>>();
    std::future<std::string> name = promise->get_future();
    std::function<void()> tell() {
      return [p = promise] { p->set_value(this_threads_name()); };
    }
    std::string get() { return name.wait_for(10s) == std::future_status::ready ? name.get() : "(never ran)"; }
  } detached, soon, pooled, blocking;
  ASSERT_TRUE(platform::spawn_detached("test-detached", 256 * 1024, detached.tell()));
  platform::spawn_detached_soon("test-soon", 256 * 1024, soon.tell(), [] {});
  std::string joined, owned;
  // The result is a plain string without a lock, which works because the call returns after the
  // thread has ended.
  ASSERT_TRUE(platform::run_on_thread("test-joined", platform::kDefaultStack, [&] { joined = this_threads_name(); }));
  {
    auto thread = platform::Thread::start("test-owned", platform::kDefaultStack, [&] { owned = this_threads_name(); });
    ASSERT_TRUE(thread);
  }  // joined as it goes
  platform::Runtime runtime(1);
  runtime.spawn(pooled.tell());
  runtime.spawn_blocking(blocking.tell());

  EXPECT_EQ(detached.get(), "test-detached");
  EXPECT_EQ(soon.get(), "test-soon");
  EXPECT_EQ(joined, "test-joined");
  EXPECT_EQ(owned, "test-owned");
  // Runtime jobs are given no name by the caller; these two come from the runtime itself.
  EXPECT_EQ(pooled.get(), "worker");
  EXPECT_EQ(blocking.get(), "blocking");
}

}  // namespace
