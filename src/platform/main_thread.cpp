#include "platform/main_thread.h"

#include <glib.h>

#include <deque>
#include <mutex>
#include <thread>

#include "platform/guard.h"

namespace platform {
namespace {

std::thread::id main_id;

struct MainQueue {
  std::mutex mutex;
  std::deque<std::function<void()>> items;
  bool wake_pending = false;  // an idle source is armed and has not yet taken the items
};
MainQueue& main_queue() {
  static MainQueue* queue = new MainQueue;  // never destroyed: threads may post at exit
  return *queue;
}

gboolean run_queued(gpointer) {
  MainQueue& queue = main_queue();
  std::size_t turn;
  {
    std::lock_guard lock(queue.mutex);
    turn = queue.items.size();
    queue.wake_pending = false;
  }
  // Only what waited when the turn began runs in it, so a task that posts itself again cannot
  // starve the rest of the loop. Items leave the queue one at a time: while the rest of the
  // turn still waits there, a run_or_post from a task queues behind it instead of running first.
  for (; turn > 0; --turn) {
    std::function<void()> fn;
    {
      std::lock_guard lock(queue.mutex);
      if (queue.items.empty()) break;
      fn = std::move(queue.items.front());
      queue.items.pop_front();
    }
    guarded("main-loop task", fn);  // one that fails leaves the others to run
  }
  return G_SOURCE_REMOVE;
}

}  // namespace

void mark_main_thread() { main_id = std::this_thread::get_id(); }
bool on_main_thread() { return std::this_thread::get_id() == main_id; }

void post(std::function<void()> fn) {
  MainQueue& queue = main_queue();
  bool wake;
  {
    std::lock_guard lock(queue.mutex);
    queue.items.push_back(std::move(fn));
    wake = !queue.wake_pending;
    queue.wake_pending = true;
  }
  if (wake) g_idle_add_full(G_PRIORITY_DEFAULT, run_queued, nullptr, nullptr);
}

void run_or_post(std::function<void()> fn) {
  if (on_main_thread()) {
    bool idle;
    {
      std::lock_guard lock(main_queue().mutex);
      idle = main_queue().items.empty();
    }
    if (idle) {
      fn();
      return;
    }
  }
  post(std::move(fn));
}

}  // namespace platform
