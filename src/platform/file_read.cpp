#include "platform/file_read.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <new>

namespace platform {

void advise_huge_pages(char* data, std::size_t size) {
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  const auto at = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t begin = (at + kHuge - 1) & ~(kHuge - 1), end = (at + size) & ~(kHuge - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

namespace {

constexpr std::size_t kChunk = 64 * 1024;

// Reads into data from its current end until the file ends; an errno, or 0. Appending from a
// buffer of its own spares zero-filling a big string first. In a frame of its own, so that a
// small file's read never reaches 64 KiB down the stack: a thread that went that deep has those
// pages taken back when it ends, at the price of a TLB flush on every other thread of the
// process, and the site starts one thread per request.
[[gnu::noinline]] int append_rest(int fd, std::string& data) {
  char chunk[kChunk];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    data.append(chunk, static_cast<std::size_t>(n));
  }
}

// A file of at most kChunk bytes straight into data (zero-filling that much costs nothing); an
// errno, or 0. One that has grown since its size was read goes on through append_rest.
int read_small(int fd, std::size_t size, std::string& data) {
  data.resize(size);
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd, data.data() + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  data.resize(got);
  if (got < size) return 0;
  char more;
  for (;;) {
    const ssize_t n = ::read(fd, &more, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    data.push_back(more);
    return append_rest(fd, data);
  }
}

}  // namespace

WholeFile read_whole_file(const std::string& path, bool regular_only) {
  WholeFile out;
  // A folder fails as reading one would; every other kind that is not a regular file (a FIFO,
  // a device, a socket) would block or have effects of its own, and is refused unopened.
  const auto refusal = [](mode_t mode) { return S_ISDIR(mode) ? EISDIR : EINVAL; };
  int flags = O_RDONLY | O_CLOEXEC;
  if (regular_only) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
      out.error = errno;
      return out;
    }
    if (!S_ISREG(st.st_mode)) {
      out.error = refusal(st.st_mode);
      return out;
    }
    flags |= O_NONBLOCK | O_NOCTTY;  // and should it be swapped before the open, no wait either
  }
  int fd;
  do {
    fd = ::open(path.c_str(), flags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    out.error = errno;
    return out;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    out.error = errno;
  } else if (regular_only && !S_ISREG(st.st_mode)) {
    out.error = refusal(st.st_mode);
  } else {
    try {
      const auto size = S_ISREG(st.st_mode) && st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
      if (size > 0 && size <= kChunk) {
        out.error = read_small(fd, size, out.data);
      } else {
        if (size > 0) {
          out.data.reserve(size);
          advise_huge_pages(out.data.data(), out.data.capacity());
        }
        out.error = append_rest(fd, out.data);
      }
    } catch (const std::bad_alloc&) {
      out.error = ENOMEM;  // a file larger than memory fails this read, not the process
    }
  }
  if (out.error) std::string().swap(out.data);
  ::close(fd);
  return out;
}

}  // namespace platform
