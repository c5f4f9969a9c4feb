/*
 * Moves whole buffers through descriptors by repeating system calls that may handle just a part of
 * them. The two at_start functions ask is_stream whether offsets apply, then leave the work to
 * read_all or write_all. Descriptors passed in stay open and remain the caller's to close.
 */
#include "ipcwire/fd_io.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

namespace ipcwire {

bool is_stream(int fd) {
  struct stat st{};
  return fstat(fd, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
}

void block_pipe_signal() {
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  // The mask belongs to the calling thread and is inherited by threads it starts later; threads
  // already running are not affected.
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
}

int stream_pipe(int fds[2], std::size_t capacity) {
  if (pipe2(fds, O_CLOEXEC) != 0) return errno;
  // A larger pipe means fewer wake-ups of both sides; the system may allow less.
  constexpr std::size_t kMost = 1 << 20;
  const std::size_t want = capacity < kMost ? capacity : kMost;
  // A Linux pipe normally holds 64 KiB already, so smaller wishes need no call. A refused resize
  // is ignored, as the pipe still works at its old size.
  if (want > 64 * 1024) (void)fcntl(fds[1], F_SETPIPE_SZ, static_cast<int>(want));
  return 0;
}

int write_all(int fd, const char* bytes, std::size_t size, std::optional<std::uint64_t> at) {
  size_t done = 0;
  while (done < size) {
    // With 10000 bytes for offset 100 and 4096 written so far, the next pwrite puts 5904 bytes at
    // 4196.
    const ssize_t n = at ? pwrite(fd, bytes + done, size - done, static_cast<off_t>(*at + done))
                         : write(fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    // Without this, a write that takes nothing would repeat forever.
    if (n == 0) return EIO;
    done += static_cast<size_t>(n);
  }
  return 0;
}

long long read_all(int fd, char* out, std::size_t size, std::optional<std::uint64_t> at) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n =
        at ? pread(fd, out + done, size - done, static_cast<off_t>(*at + done)) : read(fd, out + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<long long>(done);
}

long long read_at_start(int fd, char* out, std::size_t size) {
  return read_all(fd, out, size, is_stream(fd) ? std::nullopt : std::optional<std::uint64_t>(0));
}

int write_at_start(int fd, const char* bytes, std::size_t size) {
  return write_all(fd, bytes, size, is_stream(fd) ? std::nullopt : std::optional<std::uint64_t>(0));
}

int lend_to_pipe(int fd, const char* bytes, std::size_t size) {
  size_t done = 0;
  while (done < size) {
    iovec part{const_cast<char*>(bytes + done), size - done};
    const ssize_t n = vmsplice(fd, &part, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    done += static_cast<size_t>(n);
  }
  return 0;
}

bool room_for_descriptors(int count) {
  // Copies of one descriptor kept for the purpose: a copy takes a slot and costs no new file.
  static const int probe = open("/dev/null", O_RDONLY | O_CLOEXEC);
  // At most four copies are made, so count must not exceed 4; a larger one gives false.
  int made[4];
  int n = 0;
  for (; n < count && n < 4; ++n)
    if ((made[n] = probe >= 0 ? fcntl(probe, F_DUPFD_CLOEXEC, 0) : eventfd(0, EFD_CLOEXEC)) < 0) break;
  const bool room = n == count;
  // The closes below may overwrite errno, so the reason for the failed copy is kept across them.
  const int e = errno;
  while (n > 0) close(made[--n]);
  if (!room) errno = e;
  return room;
}

void advise_huge_pages(char* data, std::size_t size) {
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  const auto at = reinterpret_cast<std::uintptr_t>(data);
  // The start is rounded up and the end down: 6 MiB at address 3 MiB gives 4 to 8 MiB, and 1 MiB
  // there gives an empty range and no call.
  const std::uintptr_t begin = (at + kHuge - 1) & ~(kHuge - 1), end = (at + size) & ~(kHuge - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace ipcwire
