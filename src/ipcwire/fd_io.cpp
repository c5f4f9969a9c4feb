#include "ipcwire/fd_io.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ipcwire {

int sealed_memfd(std::string_view bytes) {
  const int fd = memfd_create("orlith-bytes", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return -1;
  auto fail = [fd] {
    const int e = errno;
    close(fd);
    errno = e;
    return -1;
  };
  // Sized first, so the pages are taken at once and a full memory shows here, not later.
  if (!bytes.empty() && ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) return fail();
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return fail();
    }
    done += static_cast<size_t>(n);
  }
  // The reader gets exactly these bytes: nobody may write, grow or shrink them afterwards.
  if (fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) return fail();
  return fd;
}

long long read_at_start(int fd, char* out, std::size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = pread(fd, out + done, size - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<long long>(done);
}

std::string os_error_text(int e) { return std::string(std::strerror(e)) + " (os error " + std::to_string(e) + ")"; }

}  // namespace ipcwire
