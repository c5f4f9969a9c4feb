#include "main/window_watch.h"

#include <chrono>
#include <cstdint>
#include <latch>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

namespace {

using shell::save_window_state_later;
using shell::SaveDebounce;
using namespace std::chrono_literals;

// The counter is unsigned 32-bit, so raising it past its top wraps to 0 with defined behaviour.
static_assert(std::is_same_v<decltype(std::declval<SaveDebounce&>().bump()), std::uint32_t>);

// The savers' record: which generations saved, and what delays they asked to sleep.
struct Saves {
  std::mutex mutex;
  std::vector<std::uint32_t> saved;
  std::vector<std::chrono::milliseconds> slept;

  shell::SleepFn sleep_then(std::function<void()> during = {}) {
    return [this, during = std::move(during)](std::chrono::milliseconds d) {
      {
        std::lock_guard lock(mutex);
        slept.push_back(d);
      }
      if (during) during();
    };
  }
  std::function<void()> save_of(std::uint32_t generation) {
    return [this, generation] {
      std::lock_guard lock(mutex);
      saved.push_back(generation);
    };
  }
};

TEST(SaveDebounce, BurstSavesOnceForTheLastEvent) {
  // Every event starts a saver thread, as the listener does; all of them sleep through the whole
  // burst, which ends before the first one wakes.
  SaveDebounce debounce;
  Saves saves;
  constexpr int kEvents = 25;
  std::latch burst_over(1);
  std::vector<std::thread> savers;
  std::uint32_t last = 0;
  for (int i = 0; i < kEvents; ++i) {
    last = debounce.bump();
    savers.emplace_back([&, generation = last] {
      save_window_state_later(debounce, generation, saves.sleep_then([&] { burst_over.wait(); }),
                              saves.save_of(generation));
    });
  }
  burst_over.count_down();
  for (auto& t : savers) t.join();
  EXPECT_EQ(saves.saved, std::vector<std::uint32_t>{last});
  EXPECT_EQ(saves.slept, std::vector<std::chrono::milliseconds>(kEvents, 700ms));
}

TEST(SaveDebounce, EventsFartherApartThanTheDelayEachSave) {
  SaveDebounce debounce;
  Saves saves;
  std::vector<std::uint32_t> generations;
  for (int i = 0; i < 3; ++i) {
    const std::uint32_t g = debounce.bump();
    generations.push_back(g);
    save_window_state_later(debounce, g, saves.sleep_then(), saves.save_of(g));  // wakes before the next event
  }
  EXPECT_EQ(generations, (std::vector<std::uint32_t>{1, 2, 3}));  // 0 at start, raised by one per event
  EXPECT_EQ(saves.saved, generations);
}

TEST(SaveDebounce, EventDuringTheSleepCancelsThatSave) {
  // The counter is read after the sleep, not before: a newer event that comes while the saver
  // sleeps leaves the save to the newer event's saver.
  SaveDebounce debounce;
  Saves saves;
  const std::uint32_t first = debounce.bump();
  std::uint32_t second = 0;
  save_window_state_later(debounce, first, saves.sleep_then([&] { second = debounce.bump(); }), saves.save_of(first));
  EXPECT_TRUE(saves.saved.empty());
  save_window_state_later(debounce, second, saves.sleep_then(), saves.save_of(second));
  EXPECT_EQ(saves.saved, std::vector<std::uint32_t>{second});
}

TEST(SaveDebounce, TwoBurstsSaveTwice) {
  SaveDebounce debounce;
  Saves saves;
  // Savers of one burst all wake after its last event; their order of waking does not matter.
  auto burst = [&](int events) {
    std::vector<std::uint32_t> gens;
    for (int i = 0; i < events; ++i) gens.push_back(debounce.bump());
    for (auto it = gens.rbegin(); it != gens.rend(); ++it)
      save_window_state_later(debounce, *it, saves.sleep_then(), saves.save_of(*it));
    return gens.back();
  };
  const auto a = burst(4);
  const auto b = burst(3);
  EXPECT_EQ(saves.saved, (std::vector<std::uint32_t>{a, b}));
}

TEST(WindowWatchLabel, OnlyMainPasses) {
  EXPECT_TRUE(shell::is_main_label("main"));
  const std::string_view others[] = {"Main", "main ", " main", "mai", "", "main2", "app-main", {"main\0", 5}};
  for (const auto label : others) EXPECT_FALSE(shell::is_main_label(label)) << '"' << label << '"';
}

}  // namespace
