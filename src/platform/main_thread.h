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
#include <utility>

#include "platform/guard.h"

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

// Runs start(reply) on the main thread and waits until reply(value) is called, for work whose
// answer comes later from the main loop (a dialog's, once the person is done). A reply dropped
// uncalled, or a start that throws, gives fallback, so the caller never waits for ever. Not on
// the main thread, whose loop would never run to give the answer.
template <class T, class Start>
T await_on_main(const char* where, T fallback, Start start) {
  auto promise = std::make_shared<std::promise<T>>();
  std::future<T> answer = promise->get_future();
  // The reply holds the only sending end: once every copy of it is gone unsent, the promise is
  // broken and the wait ends.
  run_or_post([where, start = std::move(start), promise = std::move(promise)]() mutable {
    auto reply = [sending = std::exchange(promise, nullptr)](T value) {
      try {
        sending->set_value(std::move(value));
      } catch (const std::future_error&) {  // a second reply
      }
    };
    guarded(where, [&] { start(std::move(reply)); });
  });
  try {
    return answer.get();
  } catch (const std::future_error&) {
    return fallback;
  }
}

}  // namespace platform
