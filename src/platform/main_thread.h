#pragma once
// Handing work to the GTK main loop from any thread.
//
// There is one queue. Everything handed over (answers to pages, pushes to pages, window work)
// runs on the main thread in the order it was handed over, so a push made before an answer
// reaches the page before that answer. A burst from many threads costs one wake-up: the first
// item of an empty queue wakes the main loop, which runs every item waiting in one turn.
#include <functional>
#include <future>
#include <memory>
#include <type_traits>

namespace platform {

// Always queues fn behind what the main loop already has to do.
void post(std::function<void()> fn);
// On the main thread with nothing queued, runs fn at once; otherwise queues it, so it never
// overtakes work handed over before it.
void run_or_post(std::function<void()> fn);
bool on_main_thread();
// Records the calling thread as the main thread; called once at start.
void mark_main_thread();

// Runs fn on the main thread and waits for its value; on the main thread it runs fn at once.
// For work off the main thread that needs GTK and an answer (a dialog's first step, a window's
// state). An exception from fn reaches the caller.
template <class F>
auto call_on_main(F fn) -> std::invoke_result_t<F&> {
  using R = std::invoke_result_t<F&>;
  if (on_main_thread()) return fn();
  auto task = std::make_shared<std::packaged_task<R()>>(std::move(fn));
  auto result = task->get_future();
  post([task] { (*task)(); });
  return result.get();
}

}  // namespace platform
