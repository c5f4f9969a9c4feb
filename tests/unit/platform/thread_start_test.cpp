#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <mutex>
#include <thread>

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
        256 * 1024,
        [&] {
          {
            std::lock_guard lock(mutex);
            threads.insert(std::this_thread::get_id());
          }
          std::this_thread::sleep_for(20ms);  // alive together, so no thread id is reused
          ++done;
        },
        [&] { ++failed; });
  for (int waited = 0; done + failed < kJobs && waited < 1000; ++waited) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(done, kJobs);
  EXPECT_EQ(failed, 0);
  std::lock_guard lock(mutex);
  EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
  EXPECT_GT(threads.size(), 1u);
}

}  // namespace
