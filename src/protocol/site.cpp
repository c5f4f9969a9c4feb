#include "protocol/site.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>

#include "protocol/site_path.h"

namespace protocol {
namespace {

bool is_tchar(unsigned char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Asks for huge pages under a large buffer: faulting in 64 MiB page by page costs several times
// the read itself. Only advice; the allocator still owns the memory.
void advise_huge_pages(char* data, size_t size) {
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  const auto at = reinterpret_cast<uintptr_t>(data);
  const uintptr_t begin = (at + kHuge - 1) & ~(kHuge - 1), end = (at + size) & ~(kHuge - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// The whole file, in one buffer reserved at its size. O_NONBLOCK keeps a FIFO swapped in after
// the check from holding the thread; only a regular file is read. Reading to the end rather than
// to the size also covers a file that changed meanwhile and one the kernel sizes as empty.
std::optional<std::string> read_whole_file(const std::filesystem::path& file) {
  const Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;

  std::string data;
  data.reserve(static_cast<size_t>(st.st_size));
  advise_huge_pages(data.data(), data.capacity());
  // Appending from a small buffer spares zero-filling the whole string first.
  char chunk[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return data;
    data.append(chunk, static_cast<size_t>(n));
  }
}

}  // namespace

bool valid_header_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name)
    if (!is_tchar(static_cast<unsigned char>(c))) return false;
  return true;
}

bool valid_header_value(std::string_view value) {
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

Site make_site(std::filesystem::path root, std::vector<std::pair<std::string, std::string>> headers) {
  std::erase_if(headers, [](const auto& h) { return !valid_header_name(h.first) || !valid_header_value(h.second); });
  return Site{std::move(root), std::move(headers)};
}

SiteAnswer answer_site_request(const Site& site, std::string_view method, std::string_view path,
                               std::string_view builtin_account_page) {
  SiteAnswer answer;
  answer.headers = site.headers;

  path = path.substr(0, path.find_first_of("?#"));
  if (path.empty()) path = "/";

  if (path == kBuiltinAccountPath) {
    answer.headers.emplace_back("Content-Type", "text/html; charset=utf-8");
    answer.body = builtin_account_page;
    return answer;
  }

  const auto file = resolve_site_path(site.root, path);
  if (!file) {
    answer.status = 404;
    answer.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
    answer.body = "Not found";
    return answer;
  }

  auto data = read_whole_file(*file);
  if (!data) {
    answer.status = 500;
    return answer;
  }
  answer.headers.emplace_back("Content-Type", content_type_for(*file));
  answer.headers.emplace_back("X-Content-Type-Options", "nosniff");
  answer.headers.emplace_back("Cache-Control", "no-cache");
  if (method != "HEAD") answer.body = std::move(*data);
  return answer;
}

}  // namespace protocol
