#include "platform/thread.h"

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include "platform/guard.h"
#include "platform/os_error.h"

namespace platform {
namespace {

void* trampoline(void* data) {
  std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()>*>(data));
  guarded("thread", *fn);
  return nullptr;
}

Status start(std::size_t stack_size, std::function<void()> fn, bool join) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, stack_size);
  if (!join) pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  auto holder = std::make_unique<std::function<void()>>(std::move(fn));
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, trampoline, holder.get());
  pthread_attr_destroy(&attr);
  if (rc != 0) return Error{os_error_text(rc)};
  holder.release();  // the thread owns it now
  if (join) pthread_join(thread, nullptr);
  return ok_status();
}

struct Start {
  std::size_t stack_size;
  std::function<void()> fn, failed;
};

// The starter: one thread for the life of the process that starts the threads asked for.
struct Starter {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Start> queue;
  bool running = false;

  void loop() {
    for (;;) {
      std::unique_lock lock(mutex);
      wake.wait(lock, [this] { return !queue.empty(); });
      Start s = std::move(queue.front());
      queue.pop_front();
      lock.unlock();
      // The starter outlives every failure: a start that fails or throws fails its one request.
      if (!guarded_or("thread start", false, [&s] { return start(s.stack_size, std::move(s.fn), false).ok(); }))
        guarded("thread start", s.failed);
    }
  }
};

Starter& starter() {
  static Starter* s = new Starter;  // never destroyed: its thread runs until the process ends
  return *s;
}

}  // namespace

void spawn_detached_soon(std::size_t stack_size, std::function<void()> fn, std::function<void()> failed) {
  Starter& s = starter();
  std::unique_lock lock(s.mutex);
  if (!s.running) {
    if (!start(256 * 1024, [&s] { s.loop(); }, false)) {
      lock.unlock();
      if (!spawn_detached(stack_size, std::move(fn))) failed();  // no starter: start it here
      return;
    }
    s.running = true;
  }
  s.queue.push_back(Start{stack_size, std::move(fn), std::move(failed)});
  lock.unlock();
  s.wake.notify_one();
}

Status spawn_detached(std::size_t stack_size, std::function<void()> fn) {
  return start(stack_size, std::move(fn), false);
}
Status run_on_thread(std::size_t stack_size, std::function<void()> fn) {
  return start(stack_size, std::move(fn), true);
}

}  // namespace platform
