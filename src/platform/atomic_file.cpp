#include "platform/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "ipcwire/fd_io.h"
#include "platform/text.h"
#include "platform/unique_dir.h"

namespace platform {
namespace {

bool fsync_retrying(int fd) {
  int rc;
  do {
    rc = ::fsync(fd);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

long subsec_nanos_now() {
  timespec ts{};
  if (::clock_gettime(CLOCK_REALTIME, &ts) != 0 || ts.tv_sec < 0) return 0;
  return ts.tv_nsec;
}

struct Split {
  std::string folder, name;
};

Split split(const std::string& target) {
  const auto slash = target.rfind('/');
  if (slash == std::string::npos) return {".", target};
  return {slash == 0 ? "/" : target.substr(0, slash), target.substr(slash + 1)};
}

std::string join(const std::string& folder, const std::string& name) {
  return folder.ends_with('/') ? folder + name : folder + "/" + name;
}

// What every temporary name of a file called name begins with.
std::string temp_stem(std::string_view name) { return "." + utf8_lossy(name) + ".ox-"; }

// The temporary names of writer pid, up to the serial: ".<name>.ox-<pid>-".
std::string temp_prefix(std::string_view name, long pid) { return temp_stem(name) + std::to_string(pid) + "-"; }

// Decimal digits without a leading zero (unless the number is 0), at most max_digits of them:
// the form the writers put in the name. Gives the value, or -1.
long parse_number(std::string_view digits, std::size_t max_digits) {
  if (digits.empty() || digits.size() > max_digits || (digits.size() > 1 && digits[0] == '0')) return -1;
  long value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

// The writer's process id when entry is exactly ".<name>.ox-<pid>-<serial>.tmp", else -1.
long writer_of(std::string_view entry, std::string_view stem) {
  constexpr std::string_view kSuffix = ".tmp";
  if (!entry.starts_with(stem) || !entry.ends_with(kSuffix)) return -1;
  entry = entry.substr(stem.size(), entry.size() - stem.size() - kSuffix.size());
  const std::size_t dash = entry.find('-');
  if (dash == std::string_view::npos || parse_number(entry.substr(dash + 1), 9) < 0) return -1;
  return parse_number(entry.substr(0, dash), 10);
}

// A writer killed mid-way leaves its temporary file; the next write of the same target removes
// those whose writer no longer runs. Only our own regular files go, never a link or folder, and
// never while the process id still answers (a live writer, or one that cannot be told apart).
void remove_dead_writers_files(const std::string& folder, const std::string& name) {
  const std::string stem = temp_stem(name);
  const UniqueDir dir(::opendir(folder.c_str()));
  if (!dir) return;
  const long self = ::getpid();
  while (const dirent* entry = ::readdir(dir.get())) {
    const long pid = writer_of(entry->d_name, stem);
    if (pid <= 0 || pid == self || pid > INT32_MAX) continue;
    struct stat st {};
    if (::fstatat(::dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != ::geteuid())
      continue;
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    ::unlinkat(::dirfd(dir.get()), entry->d_name, 0);  // removes the name itself, whatever it is by now
  }
}

}  // namespace

Result<AtomicFile> AtomicFile::open(const std::string& target, int* errnum) {
  auto fail = [&](int e) -> Result<AtomicFile> {
    if (errnum) *errnum = e;
    return Error{e ? std::strerror(e) : "bad file name"};
  };
  if (target.find('\0') != std::string::npos) return fail(0);
  const Split parts = split(target);
  if (parts.name.empty() || parts.name == "." || parts.name == "..") return fail(0);

  // A replaced file keeps its mode; lstat so that a link is replaced, never followed for it.
  struct stat st{};
  const bool existed = ::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode);

  remove_dead_writers_files(parts.folder, parts.name);
  const std::string prefix = join(parts.folder, temp_prefix(parts.name, ::getpid()));
  // The name carries the start's nanoseconds; O_EXCL makes it ours alone, and a clash (two
  // writes in one nanosecond) just takes the next number.
  long nanos = subsec_nanos_now();
  for (int attempt = 0; attempt < 64; ++attempt, nanos = (nanos + 1) % 1000000000) {
    std::string temp = prefix + std::to_string(nanos) + ".tmp";
    UniqueFd fd = open_fd(temp.c_str(), O_CREAT | O_EXCL | O_NOFOLLOW | O_WRONLY | O_CLOEXEC, 0666);
    if (fd) return AtomicFile(target, std::move(temp), std::move(fd), existed, st.st_mode & 07777);
    if (errno != EEXIST) return fail(errno);
  }
  return fail(EEXIST);
}

AtomicFile::AtomicFile(std::string target, std::string temp, UniqueFd fd, bool keep_mode, unsigned mode)
    : target_(std::move(target)), temp_(std::move(temp)), fd_(std::move(fd)), keep_mode_(keep_mode), mode_(mode) {}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : target_(std::move(other.target_)),
      temp_(std::move(other.temp_)),
      fd_(std::move(other.fd_)),
      keep_mode_(other.keep_mode_),
      mode_(other.mode_) {
  other.temp_.clear();
}

AtomicFile::~AtomicFile() { discard(); }

void AtomicFile::discard() {
  fd_ = UniqueFd();
  if (!temp_.empty()) ::unlink(temp_.c_str());  // best effort; the first error is the one reported
  temp_.clear();
}

bool AtomicFile::write(std::string_view bytes) {
  if (const int e = ipcwire::write_all(fd_.get(), bytes.data(), bytes.size())) {
    errno = e;
    return false;
  }
  return true;
}

bool AtomicFile::commit() {
  auto fail = [&] {
    const int e = errno;
    discard();
    errno = e;
    return false;
  };
  if (!fd_) {
    errno = EBADF;
    return false;
  }
  if (keep_mode_ && ::fchmod(fd_.get(), mode_) != 0) return fail();
  if (!fsync_retrying(fd_.get())) return fail();
  fd_ = UniqueFd();
  if (::rename(temp_.c_str(), target_.c_str()) != 0) return fail();
  temp_.clear();
  // The rename is durable only once the folder is synced; a failure here loses nothing already
  // visible, so it is not reported.
  if (const UniqueFd dir = open_fd(split(target_).folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir)
    fsync_retrying(dir.get());
  return true;
}

Status replace_file(const std::string& target, std::string_view bytes) {
  auto file = AtomicFile::open(target);
  if (!file) return Error{file.error()};
  if (!file.value().write(bytes) || !file.value().commit()) return Error{std::strerror(errno)};
  return ok_status();
}

}  // namespace platform
