#include "platform/thread.h"

#include <pthread.h>

#include <cstring>
#include <memory>

#include "platform/guard.h"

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
  if (rc != 0) return Error{std::string(std::strerror(rc)) + " (os error " + std::to_string(rc) + ")"};
  holder.release();  // the thread owns it now
  if (join) pthread_join(thread, nullptr);
  return ok_status();
}

}  // namespace

Status spawn_detached(std::size_t stack_size, std::function<void()> fn) {
  return start(stack_size, std::move(fn), false);
}
Status run_on_thread(std::size_t stack_size, std::function<void()> fn) {
  return start(stack_size, std::move(fn), true);
}

}  // namespace platform
