/*
 * Each move or resize takes a number from one shared counter, and its own thread saves later if
 * that number is still the newest.
 */
#include "main/window_watch.h"

#include <thread>

#include "platform/thread.h"
#include "platform/window_state.h"

namespace shell {

void save_window_state_later(const SaveDebounce& debounce, std::uint32_t generation, const SleepFn& sleep,
                             const std::function<void()>& save) {
  sleep(kSaveDelay);
  // With events 1, 2 and 3 in one burst, threads 1 and 2 find the counter at 3 and leave without
  // saving.
  if (debounce.latest(generation)) save();
}

void watch_main_window(platform::App& app, platform::Window&, const platform::WindowEvent& event) {
  using platform::WindowEventKind;
  if (event.kind != WindowEventKind::Moved && event.kind != WindowEventKind::Resized) return;
  // Static, so that all events count together and the detached threads can still read it after
  // this call returns.
  static SaveDebounce debounce;
  const std::uint32_t generation = debounce.bump();
  // A thread that cannot be started skips this save; the next event tries again.
  (void)platform::spawn_detached("window-save", 256 * 1024, [&app, generation] {
    save_window_state_later(
        debounce, generation, [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); },
        [&app] {
          if (auto* plugin = app.plugin<platform::WindowStatePlugin>())
            (void)plugin->save(app, platform::state_flags::kAll);
        });
  });
}

}  // namespace shell
