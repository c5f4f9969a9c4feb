#pragma once
// Replacing a file in one step, the one way every file the shell writes is written.
//
// The new content goes to a hidden sibling ".<name>.ox-<pid>-<serial>.tmp", created with
// O_CREAT|O_EXCL|O_NOFOLLOW so no other writer (or a planted link) can share it, synced once,
// renamed over the target, and the folder synced so the rename itself survives a crash. A
// replaced file keeps its permission bits; a new one gets 0666 less the umask. Until commit()
// the target is untouched, and an AtomicFile dropped uncommitted removes its temporary file.
// Opening one also removes the temporary files of this target that writers killed mid-way left
// behind (their process id is in the name and no longer runs).
#include <string>
#include <string_view>

#include "platform/result.h"
#include "platform/unique_fd.h"

namespace platform {

class AtomicFile {
 public:
  // Opens the temporary file beside target. The error is an errno value (0 for a path with no
  // folder or no file name, or one holding a NUL byte).
  static Result<AtomicFile> open(const std::string& target, int* errnum = nullptr);

  AtomicFile(AtomicFile&& other) noexcept;
  AtomicFile& operator=(AtomicFile&&) = delete;
  AtomicFile(const AtomicFile&) = delete;
  ~AtomicFile();

  int fd() const { return fd_.get(); }
  const std::string& temp_path() const { return temp_; }
  // Appends bytes; false with errno set on failure.
  bool write(std::string_view bytes);
  // Syncs, renames over the target and syncs the folder; false with errno set on failure, and
  // then the target is as it was.
  bool commit();

 private:
  AtomicFile(std::string target, std::string temp, UniqueFd fd, bool keep_mode, unsigned mode);
  void discard();

  std::string target_, temp_;
  UniqueFd fd_;
  bool keep_mode_ = false;
  unsigned mode_ = 0;
};

// The whole content at once; the error text is the system's message for the failure.
Status replace_file(const std::string& target, std::string_view bytes);

}  // namespace platform
