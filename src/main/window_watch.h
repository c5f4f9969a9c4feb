#pragma once
// Saving the state of `main` once a burst of moves and resizes has settled: every move or resize
// raises a generation counter and starts a short-lived thread that sleeps 700 ms and saves only
// when no newer event came meanwhile.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>

#include "config/names.h"
#include "platform/app.h"
#include "platform/window.h"

namespace shell {

inline constexpr std::chrono::milliseconds kSaveDelay{700};

class SaveDebounce {
 public:
  // A new event: its generation value.
  std::uint32_t bump() { return generation_.fetch_add(1, std::memory_order_acq_rel) + 1; }
  bool latest(std::uint32_t generation) const { return generation_.load(std::memory_order_acquire) == generation; }

 private:
  std::atomic<std::uint32_t> generation_{0};
};

using SleepFn = std::function<void(std::chrono::milliseconds)>;

// The window filter of the window-state plugin: only `main` is restored and saved.
inline bool is_main_label(std::string_view label) { return label == config::kMainLabel; }

// The saver thread's body: wait, then save when this event is still the latest.
void save_window_state_later(const SaveDebounce& debounce, std::uint32_t generation, const SleepFn& sleep,
                             const std::function<void()>& save);

// The window-event listener of `main`.
void watch_main_window(platform::App& app, platform::Window& window, const platform::WindowEvent& event);

}  // namespace shell
