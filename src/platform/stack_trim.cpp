#include "platform/stack_trim.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace platform {

namespace {
// Kept below this frame for the calls that follow (a futex wait needs less), so that they
// need not fault a page back at once.
constexpr std::uintptr_t kMargin = 1024;
}  // namespace

void release_unused_stack() {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return;
  void* low = nullptr;
  std::size_t size = 0;
  const int rc = pthread_attr_getstack(&attr, &low, &size);
  pthread_attr_destroy(&attr);
  if (rc != 0) return;
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  volatile char here = 0;
  const auto sp = reinterpret_cast<std::uintptr_t>(&here);
  const auto begin = (reinterpret_cast<std::uintptr_t>(low) + page - 1) & ~(page - 1);
  if (sp < begin + kMargin) return;
  const auto end = (sp - kMargin) & ~(page - 1);
  if (end > begin) (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

}  // namespace platform
