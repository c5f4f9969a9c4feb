#include "platform/restart.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/unique_dir.h"

namespace platform {
namespace {

// Marks every descriptor above 2 close-on-exec; close_range where the kernel has it.
void cloexec_all() {
#ifdef SYS_close_range
  if (::syscall(SYS_close_range, 3u, ~0u, 4u /* CLOSE_RANGE_CLOEXEC */) == 0) return;
#endif
  if (const UniqueDir dir(::opendir("/proc/self/fd")); dir) {
    const int own = ::dirfd(dir.get());
    while (dirent* e = ::readdir(dir.get())) {
      const int fd = std::atoi(e->d_name);
      if (fd > 2 && fd != own) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
  }
}

}  // namespace

void exec_program(const std::string& program, const std::vector<std::string>& args) {
  // execv takes writable char pointers, so they point into this copy.
  std::vector<std::string> owned(args);
  if (owned.empty())
    owned.push_back(program);
  else
    owned[0] = program;
  std::vector<char*> argv;
  for (auto& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);

  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  cloexec_all();
  // exec drops unwritten stdio buffers, so they are flushed first.
  std::fflush(nullptr);
  ::execv(program.c_str(), argv.data());
  std::fprintf(stderr, "restart: cannot start %s: %s\n", program.c_str(), std::strerror(errno));
  std::fflush(nullptr);
  _exit(1);
}

}  // namespace platform
