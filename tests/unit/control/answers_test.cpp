#include "control/answers.h"

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include <gtest/gtest.h>

namespace {

using control::AwaitedAnswers;
using control::HubAnswer;
using Clock = std::chrono::steady_clock;

TEST(ControlAnswers, EachEntryEndsOnce) {
  AwaitedAnswers table;
  auto first = table.enter(1);
  auto second = table.enter(2);
  auto third = table.enter(3);
  EXPECT_TRUE(table.deliver(1, nlohmann::json{{"a", 1}}));
  EXPECT_FALSE(table.deliver(1, nlohmann::json(2)));  // already answered
  EXPECT_FALSE(table.deliver(9, nlohmann::json(2)));  // never entered
  EXPECT_TRUE(table.deliver(2, std::nullopt));
  table.forget(3);
  EXPECT_EQ(table.size(), 0u);
  const auto soon = Clock::now() + std::chrono::seconds(5);
  EXPECT_EQ(table.wait(1, first, soon), std::optional<HubAnswer>(nlohmann::json{{"a", 1}}));
  EXPECT_EQ(table.wait(2, second, soon), std::optional<HubAnswer>(HubAnswer()));  // the empty answer
  EXPECT_EQ(table.wait(3, third, soon), std::nullopt);  // forgotten: no answer, at once

  auto late = table.enter(4);
  EXPECT_EQ(table.wait(4, late, Clock::now()), std::nullopt);
  EXPECT_FALSE(table.deliver(4, nlohmann::json(1)));  // the relay gave up: dropped
  EXPECT_EQ(table.size(), 0u);
}

// A reply racing the end of the wait: whenever `deliver` says it handed the answer over, the
// wait must give that answer, also when the reply lands just after the time ran out.
TEST(ControlAnswers, AReplyTakenAtTheDeadlineIsGiven) {
  AwaitedAnswers table;
  std::mt19937 random(7);
  int handed = 0, lost = 0;
  for (std::uint64_t id = 1; id <= 6000; ++id) {
    auto answer = table.enter(id);
    const auto deadline = Clock::now() + std::chrono::microseconds(30);
    const auto reply_at = deadline + std::chrono::microseconds(random() % 160);
    std::atomic<bool> took{false};
    std::thread replier([&] {
      while (Clock::now() < reply_at) {
      }
      took = table.deliver(id, nlohmann::json(id));
    });
    const auto got = table.wait(id, answer, deadline);
    replier.join();
    if (took) {
      ++handed;
      if (got != std::optional<HubAnswer>(nlohmann::json(id))) ++lost;
    } else {
      EXPECT_EQ(got, std::nullopt);
    }
  }
  EXPECT_EQ(lost, 0) << "of " << handed << " answers handed over";
  EXPECT_EQ(table.size(), 0u);
}

}  // namespace
