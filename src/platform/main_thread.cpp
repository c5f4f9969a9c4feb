#include "platform/main_thread.h"

#include <glib.h>

#include <memory>
#include <thread>

#include "platform/guard.h"

namespace platform {
namespace {

std::thread::id main_id;

gboolean run_once(gpointer data) {
  guarded("main-loop task", *static_cast<std::function<void()>*>(data));
  return G_SOURCE_REMOVE;
}
void destroy(gpointer data) { std::unique_ptr<std::function<void()>>(static_cast<std::function<void()>*>(data)); }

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
