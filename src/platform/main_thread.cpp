#include "platform/main_thread.h"

#include <glib.h>

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/guard.h"

namespace platform {
namespace {

std::thread::id main_id;

gboolean run_once(gpointer data) {
  guarded("main-loop task", *static_cast<std::function<void()>*>(data));
  return G_SOURCE_REMOVE;
}
void destroy(gpointer data) { std::unique_ptr<std::function<void()>>(static_cast<std::function<void()>*>(data)); }

struct ReadyAnswers {
  std::mutex mutex;
  std::vector<std::function<void()>> queue;
};
ReadyAnswers& ready_answers() {
  static ReadyAnswers* ready = new ReadyAnswers;  // never destroyed: threads may post at exit
  return *ready;
}

gboolean run_ready(gpointer) {
  std::vector<std::function<void()>> batch;
  {
    std::lock_guard lock(ready_answers().mutex);
    batch.swap(ready_answers().queue);
  }
  for (auto& fn : batch) guarded("main-loop answer", fn);  // one that fails leaves the others to run
  return G_SOURCE_REMOVE;
}

}  // namespace

void mark_main_thread() { main_id = std::this_thread::get_id(); }
bool on_main_thread() { return std::this_thread::get_id() == main_id; }

void run_on_main(std::function<void()> fn) {
  if (on_main_thread()) {
    fn();
    return;
  }
  post_to_main(std::move(fn));
}

void post_to_main(std::function<void()> fn) {
  // The closure crosses into C as a heap object that the main loop destroys after the call.
  auto holder = std::make_unique<std::function<void()>>(std::move(fn));
  g_idle_add_full(G_PRIORITY_DEFAULT, run_once, holder.release(), destroy);
}

}  // namespace platform

namespace platform {

void answer_on_main(std::function<void()> fn) {
  if (on_main_thread()) {
    fn();
    return;
  }
  ReadyAnswers& ready = ready_answers();
  bool first;
  {
    std::lock_guard lock(ready.mutex);
    first = ready.queue.empty();
    ready.queue.push_back(std::move(fn));
  }
  // Only the first answer of a batch wakes the main loop; the rest join it before it runs.
  if (first) g_idle_add_full(G_PRIORITY_DEFAULT, run_ready, nullptr, nullptr);
}

}  // namespace platform
