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

WholeFile read_whole_file(const std::string& path, bool regular_only, std::size_t limit) {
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
  } else if (S_ISREG(st.st_mode) && static_cast<std::uintmax_t>(st.st_size) > limit) {
    out.error = EFBIG;
  } else {
    try {
      if (S_ISREG(st.st_mode) && st.st_size > 0) {
        out.data.reserve(static_cast<std::size_t>(st.st_size));
        advise_huge_pages(out.data.data(), out.data.capacity());
      }
      // Appending from a small buffer spares zero-filling the whole string first.
      char chunk[64 * 1024];
      for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
          out.error = errno;
          break;
        }
        if (n == 0) break;
        if (static_cast<std::size_t>(n) > limit - out.data.size()) {
          out.error = EFBIG;  // grown since, or a kind of file that tells no size
          break;
        }
        out.data.append(chunk, static_cast<std::size_t>(n));
      }
    } catch (const std::bad_alloc&) {
      out.error = ENOMEM;  // a file larger than memory fails this read, not the process
    }
  }
  if (out.error) std::string().swap(out.data);
  ::close(fd);
  return out;
}

WholeFile read_state_file(const std::filesystem::path& file) {
  return read_whole_file(file.string(), true, kStateFileLimit);
}

}  // namespace platform
