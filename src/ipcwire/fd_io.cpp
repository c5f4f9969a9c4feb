#include "ipcwire/fd_io.h"

#include <fcntl.h>
#include <sys/eventfd.h>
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

int fixed_size_memfd(std::uint64_t size) {
  const int fd = memfd_create("orlith-bytes", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return -1;
  if ((size > 0 && ftruncate(fd, static_cast<off_t>(size)) != 0) ||
      fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
    const int e = errno;
    close(fd);
    errno = e;
    return -1;
  }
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

int write_at_start(int fd, const char* bytes, std::size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = pwrite(fd, bytes + done, size - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    done += static_cast<size_t>(n);
  }
  return 0;
}

bool room_for_descriptors(int count) {
  int made[4];
  int n = 0;
  for (; n < count && n < 4; ++n)
    if ((made[n] = eventfd(0, EFD_CLOEXEC)) < 0) break;
  const bool room = n == count;
  const int e = errno;
  while (n > 0) close(made[--n]);
  if (!room) errno = e;
  return room;
}

void advise_huge_pages(char* data, std::size_t size) {
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  const auto at = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t begin = (at + kHuge - 1) & ~(kHuge - 1), end = (at + size) & ~(kHuge - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

std::string os_error_text(int e) { return std::string(std::strerror(e)) + " (os error " + std::to_string(e) + ")"; }

}  // namespace ipcwire
