#include "platform/thread.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include "platform/guard.h"
#include "platform/os_error.h"

namespace platform {
namespace {

struct Body {
  ThreadName name;
  std::function<void()> fn;
};

void* trampoline(void* data) {
  std::unique_ptr<Body> body(static_cast<Body*>(data));
  pthread_setname_np(pthread_self(), body->name.c_str());
  guarded(body->name.c_str(), body->fn);
  return nullptr;
}

// The new thread, joinable unless detached; the system's text when none can be made.
Result<pthread_t> start(ThreadName name, std::size_t stack_size, std::function<void()> fn, bool detached) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  if (stack_size != kDefaultStack) pthread_attr_setstacksize(&attr, stack_size);
  if (detached) pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  auto body = std::make_unique<Body>(Body{name, std::move(fn)});
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, trampoline, body.get());
  pthread_attr_destroy(&attr);
  if (rc != 0) return Error{os_error_text(rc)};
  body.release();  // the thread owns it now
  return thread;
}

struct Start {
  ThreadName name;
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
      if (!guarded_or("thread start", false, [&s] { return start(s.name, s.stack_size, std::move(s.fn), true).ok(); }))
        guarded("thread start", s.failed);
    }
  }
};

Starter& starter() {
  static Starter* s = new Starter;  // never destroyed: its thread runs until the process ends
  return *s;
}

}  // namespace

void spawn_detached_soon(ThreadName name, std::size_t stack_size, std::function<void()> fn,
                         std::function<void()> failed) {
  Starter& s = starter();
  std::unique_lock lock(s.mutex);
  if (!s.running) {
    if (!start(
            "thread-starter", 256 * 1024, [&s] { s.loop(); }, true)) {
      lock.unlock();
      if (!spawn_detached(name, stack_size, std::move(fn))) failed();  // no starter: start it here
      return;
    }
    s.running = true;
  }
  s.queue.push_back(Start{name, stack_size, std::move(fn), std::move(failed)});
  lock.unlock();
  s.wake.notify_one();
}

Status spawn_detached(ThreadName name, std::size_t stack_size, std::function<void()> fn) {
  auto started = start(name, stack_size, std::move(fn), true);
  if (!started) return Error{started.error()};
  return ok_status();
}

Status run_on_thread(ThreadName name, std::size_t stack_size, std::function<void()> fn) {
  auto thread = Thread::start(name, stack_size, std::move(fn));
  if (!thread) return Error{thread.error()};
  thread.value().join();
  return ok_status();
}

Result<Thread> Thread::start(ThreadName name, std::size_t stack_size, std::function<void()> fn) {
  auto started = platform::start(name, stack_size, std::move(fn), false);
  if (!started) return Error{started.error()};
  return Thread(started.value());
}

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    join();
    thread_ = std::exchange(other.thread_, std::nullopt);
  }
  return *this;
}

void Thread::join() {
  if (!thread_) return;
  // The thread itself dropping its last owner cannot wait for itself: it is let go instead.
  if (pthread_equal(*thread_, pthread_self()))
    pthread_detach(*thread_);
  else
    pthread_join(*thread_, nullptr);
  thread_.reset();
}

}  // namespace platform
