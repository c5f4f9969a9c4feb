#include "platform/file_read.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <new>

#include "ipcwire/fd_io.h"

namespace platform {

namespace {

int refusal(mode_t mode) { return S_ISDIR(mode) ? EISDIR : EINVAL; }

}  // namespace

UniqueFd open_regular_file(const std::string& path, struct stat* st) {
  // A folder fails as reading one would; every other kind that is not a regular file would
  // block or have effects of its own.
  if (::stat(path.c_str(), st) != 0) return {};
  if (!S_ISREG(st->st_mode)) {
    errno = refusal(st->st_mode);
    return {};
  }
  UniqueFd fd = open_fd(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (!fd) return {};
  int e = 0;
  if (::fstat(fd.get(), st) != 0)
    e = errno;
  else if (!S_ISREG(st->st_mode))
    e = refusal(st->st_mode);
  else if (::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK) != 0)
    e = errno;
  if (e) {
    fd = UniqueFd();
    errno = e;
  }
  return fd;
}

WholeFile read_whole_file(const std::string& path, bool regular_only, std::size_t limit) {
  WholeFile out;
  struct stat st {};
  const UniqueFd fd = regular_only ? open_regular_file(path, &st) : open_fd(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (!fd) {
    out.error = errno;
    return out;
  }
  if (!regular_only && ::fstat(fd.get(), &st) != 0) {
    out.error = errno;
  } else if (S_ISREG(st.st_mode) && static_cast<std::uintmax_t>(st.st_size) > limit) {
    out.error = EFBIG;
  } else {
    try {
      if (S_ISREG(st.st_mode) && st.st_size > 0) {
        out.data.reserve(static_cast<std::size_t>(st.st_size));
        ipcwire::advise_huge_pages(out.data.data(), out.data.capacity());
      }
      // Appending from a small buffer spares zero-filling the whole string first.
      char chunk[64 * 1024];
      for (;;) {
        const long long n = ipcwire::read_all(fd.get(), chunk, sizeof chunk);
        if (n < 0) {
          out.error = errno;
          break;
        }
        if (static_cast<std::size_t>(n) > limit - out.data.size()) {
          out.error = EFBIG;  // grown since, or a kind of file that tells no size
          break;
        }
        out.data.append(chunk, static_cast<std::size_t>(n));
        if (static_cast<std::size_t>(n) < sizeof chunk) break;  // the end
      }
    } catch (const std::bad_alloc&) {
      out.error = ENOMEM;  // a file larger than memory fails this read, not the process
    }
  }
  if (out.error) std::string().swap(out.data);
  return out;
}

WholeFile read_state_file(const std::filesystem::path& file) {
  return read_whole_file(file.string(), true, kStateFileLimit);
}

}  // namespace platform
