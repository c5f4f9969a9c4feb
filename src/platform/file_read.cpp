#include "platform/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <new>

#include "ipcwire/fd_io.h"

namespace platform {

namespace {

constexpr std::size_t kChunk = 64 * 1024;

// Reads into data from its current end until the file ends; an errno, or 0 (EFBIG past limit).
// Appending from a buffer of its own spares zero-filling a big string first. In a frame of its
// own, so that a small file's read never reaches 64 KiB down the stack: a thread that went that
// deep has those pages taken back when it ends, at the price of a TLB flush on every other
// thread of the process, and the site starts one thread per request.
[[gnu::noinline]] int append_rest(int fd, std::string& data, std::size_t limit) {
  char chunk[kChunk];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    if (static_cast<std::size_t>(n) > limit - data.size()) return EFBIG;  // grown since, or tells no size
    data.append(chunk, static_cast<std::size_t>(n));
  }
}

// A file of at most kChunk bytes straight into data (zero-filling that much costs nothing); an
// errno, or 0. One that has grown since its size was read goes on through append_rest.
int read_small(int fd, std::size_t size, std::string& data, std::size_t limit) {
  data.resize(size);
  const long long got = ipcwire::read_all(fd, data.data(), size);
  if (got < 0) return errno;
  data.resize(static_cast<std::size_t>(got));
  if (static_cast<std::size_t>(got) < size) return 0;
  return append_rest(fd, data, limit);
}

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
      const auto size = S_ISREG(st.st_mode) && st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
      if (size > 0 && size <= kChunk) {
        out.error = read_small(fd.get(), size, out.data, limit);
      } else {
        if (size > 0) {
          out.data.reserve(size);
          ipcwire::advise_huge_pages(out.data.data(), out.data.capacity());
        }
        out.error = append_rest(fd.get(), out.data, limit);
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
