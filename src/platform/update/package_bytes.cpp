/*
 * Collects a package in an anonymous memory file, freezes it, then gives its bytes out as a head,
 * in chunks, as a mapping or by path. The order is create(), append() as often as needed, then
 * seal(), after which append() refuses. size_ counts what this object wrote and bounds the later
 * reads; seal() compares it with the size the kernel reports.
 */
#include "platform/update/package_bytes.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "ipcwire/fd_io.h"

namespace platform {
namespace {

std::string system_text(int e) { return std::strerror(e); }

// The sealed file's size is fixed: a read that ends early is a failure too.
Status read_exactly(int fd, char* out, std::size_t size, std::uint64_t at) {
  const long long got = ipcwire::read_all(fd, out, size, at);
  // A short read sets no errno, so it is reported as EIO; a size of zero passes, since nothing was
  // wanted.
  if (got < 0 || static_cast<std::size_t>(got) < size)
    return Error{"cannot read the package: " + system_text(got < 0 ? errno : EIO)};
  return ok_status();
}

}  // namespace

Result<PackageBytes> PackageBytes::create() {
  // Without MFD_ALLOW_SEALING the kernel would refuse the seals later.
  UniqueFd fd(::memfd_create("update-package", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (!fd) return Error{"cannot make room for the package: " + system_text(errno)};
  return PackageBytes(std::move(fd));
}

Status PackageBytes::append(std::string_view bytes) {
  if (sealed_) return Error{"the package is sealed"};
  if (const int e = ipcwire::write_all(fd_.get(), bytes.data(), bytes.size())) {
    if (e == ENOSPC || e == ENOMEM || e == EFBIG)
      return Error{"there is not enough memory to hold the package (" + system_text(e) + ")"};
    return Error{"cannot hold the package: " + system_text(e)};
  }
  // Counted only after a whole write: bytes left behind by a failed one stay uncounted, so seal()
  // would then find a different size.
  size_ += bytes.size();
  return ok_status();
}

Status PackageBytes::seal() {
  if (::fcntl(fd_.get(), F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL) != 0)
    return Error{"cannot seal the package: " + system_text(errno)};
  sealed_ = true;
  // Until the seals, another process of the user could open the file by its /proc path and add
  // bytes after the ones received: they would be read by the package tool but never checked.
  struct stat st;
  if (::fstat(fd_.get(), &st) != 0) return Error{"cannot read the package: " + system_text(errno)};
  if (static_cast<std::uint64_t>(st.st_size) != size_)
    return Error{"the package was changed by another process while it was received"};
  return ok_status();
}

Result<std::string> PackageBytes::head(std::size_t n) const {
  std::string out(static_cast<std::size_t>(std::min<std::uint64_t>(n, size_)), '\0');
  if (auto read = read_exactly(fd_.get(), out.data(), out.size(), 0); !read) return Error{read.error()};
  return out;
}

Status PackageBytes::read_chunks(const std::function<Status(std::string_view)>& each) const {
  const auto buffer = std::make_unique<char[]>(kChunk);
  // A package of 2.5 MiB comes as 1, 1 and 0.5 MiB. The buffer is filled again for the next piece,
  // so the callback must not keep the view it gets.
  for (std::uint64_t at = 0; at < size_;) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, size_ - at));
    if (auto read = read_exactly(fd_.get(), buffer.get(), want, at); !read) return read;
    if (auto s = each({buffer.get(), want}); !s) return s;
    at += want;
  }
  return ok_status();
}

std::string PackageBytes::path_for_others() const {
  // /proc/self would lead the opener to its own descriptors, hence the number of this process.
  return "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(fd_.get());
}

Result<PackageBytes::View> PackageBytes::view() const {
  // mmap refuses a length of zero, so an empty package gets a null view, which the destructor
  // leaves alone.
  if (size_ == 0) return View(nullptr, 0);
  void* data = ::mmap(nullptr, static_cast<std::size_t>(size_), PROT_READ, MAP_SHARED, fd_.get(), 0);
  if (data == MAP_FAILED) {
    const int e = errno;
    if (e == ENOMEM) return Error{"there is not enough memory to read the package whole (" + system_text(e) + ")"};
    return Error{"cannot read the package: " + system_text(e)};
  }
  return View(data, static_cast<std::size_t>(size_));
}

// The source is left with null, so the range is unmapped once.
PackageBytes::View::View(View&& other) noexcept : data_(std::exchange(other.data_, nullptr)), size_(other.size_) {}

PackageBytes::View::~View() {
  if (data_) ::munmap(data_, size_);
}

}  // namespace platform
