// The one main-loop queue: what is handed over runs in the order it was handed over, from the
// main thread and from others alike; call_on_main brings a value back, await_on_main one given
// later.
#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/main_thread.h"

namespace {

void drain(const std::string& seen, std::size_t want) {
  for (int i = 0; i < 1000 && seen.size() < want; ++i) g_main_context_iteration(nullptr, FALSE);
}

TEST(MainQueue, RunOrPostNeverOvertakesWhatWasPostedBefore) {
  platform::mark_main_thread();
  std::string seen;
  platform::post([&] { seen += 'a'; });
  platform::run_or_post([&] { seen += 'b'; });  // queued: 'a' is still waiting
  EXPECT_EQ(seen, "");
  drain(seen, 2);
  EXPECT_EQ(seen, "ab");
  platform::run_or_post([&] { seen += 'c'; });  // nothing waits: runs in place
  EXPECT_EQ(seen, "abc");
}

TEST(MainQueue, RunOrPostFromATaskWaitsForTheRestOfItsTurn) {
  platform::mark_main_thread();
  std::string seen;
  platform::post([&] {
    seen += 'a';
    platform::run_or_post([&] { seen += 'c'; });  // 'b' was handed over before this
  });
  platform::post([&] { seen += 'b'; });
  drain(seen, 3);
  EXPECT_EQ(seen, "abc");
}

TEST(MainQueue, OrderHoldsAcrossThreads) {
  platform::mark_main_thread();
  std::string seen;
  std::thread worker([&] {
    for (char c = 'a'; c <= 'z'; ++c) {
      if (c % 2) platform::post([&seen, c] { seen += c; });
      else platform::run_or_post([&seen, c] { seen += c; });
    }
  });
  worker.join();
  drain(seen, 26);
  EXPECT_EQ(seen, "abcdefghijklmnopqrstuvwxyz");
}

TEST(MainQueue, CallOnMainGivesTheValueAndTheException) {
  platform::mark_main_thread();
  int value = 0;
  bool threw = false;
  std::thread worker([&] {
    value = platform::call_on_main([] { return 42; });
    try {
      platform::call_on_main([]() -> int { throw std::runtime_error("no"); });
    } catch (const std::runtime_error&) {
      threw = true;
    }
  });
  for (int i = 0; i < 100000 && !threw; ++i) g_main_context_iteration(nullptr, FALSE);
  worker.join();
  EXPECT_EQ(value, 42);
  EXPECT_TRUE(threw);
  EXPECT_EQ(platform::call_on_main([] { return 7; }), 7);  // on the main thread: in place
}

// The answer given later on the main loop comes back; one dropped unsent, or a start that
// throws, gives the fallback rather than a wait for ever.
TEST(MainQueue, AwaitOnMainGivesTheLaterAnswerOrTheFallback) {
  platform::mark_main_thread();
  std::function<void(int)> held;  // answered a turn later, as a dialog is
  std::atomic<bool> finished{false};
  std::vector<int> got;
  testing::internal::CaptureStderr();
  std::thread worker([&] {
    got.push_back(platform::await_on_main("test", -1, [&](auto reply) { held = std::move(reply); }));
    got.push_back(platform::await_on_main("test", -1, [](auto) {}));
    got.push_back(platform::await_on_main("test", -1, [](auto) { throw std::runtime_error("cannot show"); }));
    finished = true;
  });
  for (int i = 0; i < 100000 && !finished; ++i) {
    g_main_context_iteration(nullptr, FALSE);
    if (held) std::exchange(held, nullptr)(5);
  }
  worker.join();
  EXPECT_EQ(got, (std::vector<int>{5, -1, -1}));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "test: cannot show\n");
}

}  // namespace
