#pragma once
// A downloaded package held by the kernel in an anonymous memory file (a memfd), never on the
// heap: a package may be as large as the machine's memory. Once sealed, no one (this process,
// another process of the same user reopening it through /proc, root) can change, grow or
// shrink it, so the bytes whose signature was checked are the bytes that get installed.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "platform/unique_fd.h"

namespace platform {

class PackageBytes {
 public:
  static Result<PackageBytes> create();

  // Appends bytes; fails once the kernel has no room left for them (out of memory, or the
  // memory limit of the process's group). Not after seal().
  Status append(std::string_view bytes);
  // Seals the file against every change (writes, growth, shrinking, further seals), then
  // fails unless it holds exactly the bytes appended (no other writer added any).
  Status seal();
  bool sealed() const { return sealed_; }

  std::uint64_t size() const { return size_; }
  int fd() const { return fd_.get(); }
  // Up to n bytes from the start.
  Result<std::string> head(std::size_t n) const;
  // Hands the whole content to each in turn, in pieces of at most kChunk bytes, read through a
  // buffer of that size; the first failure ends the reading.
  Status read_chunks(const std::function<Status(std::string_view)>& each) const;
  // A path under which any process allowed to look into this one (root) opens the same file:
  // /proc/<this process>/fd/<fd>. It names the file as long as this object lives.
  std::string path_for_others() const;

  static constexpr std::size_t kChunk = 1 << 20;

  // A read-only view of the whole sealed content, mapped from the file (no copy is made).
  class View {
   public:
    View(View&& other) noexcept;
    View(const View&) = delete;
    View& operator=(const View&) = delete;
    ~View();
    std::string_view bytes() const { return {static_cast<const char*>(data_), size_}; }

   private:
    friend class PackageBytes;
    View(void* data, std::size_t size) : data_(data), size_(size) {}
    void* data_;
    std::size_t size_;
  };
  Result<View> view() const;

 private:
  explicit PackageBytes(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
  std::uint64_t size_ = 0;
  bool sealed_ = false;
};

}  // namespace platform
