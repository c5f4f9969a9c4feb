#pragma once
// Reading whole files into memory, fast: one buffer reserved at the file's size, backed by huge
// pages where the kernel allows (ipcwire::advise_huge_pages).
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/unique_fd.h"

namespace platform {

// Opens path for reading only when it is a regular file, without ever blocking in the open: a
// FIFO, device or socket (or a link to one) is refused unopened, with EINVAL (EISDIR for a
// folder), and checked again once open, so one swapped in meanwhile cannot hold the thread.
// The descriptor (close-on-exec, blocking reads), or none with errno set; st gets its status.
UniqueFd open_regular_file(const std::string& path, struct stat* st);

struct WholeFile {
  std::string data;
  int error = 0;  // errno of the failure, 0 on success
};

// Reads to the end (a file may grow or shrink meanwhile, /proc files report size 0).
// regular_only: refuse anything but a regular file, as open_regular_file does.
// limit: a file holding more bytes fails with EFBIG, before its bytes are read when its size
// tells, or as soon as the read passes the limit.
WholeFile read_whole_file(const std::string& path, bool regular_only, std::size_t limit = SIZE_MAX);

// The most a state or configuration file may hold: far above anything the shell writes (a full
// list of grants is a few MiB), far below what would hurt to hold in memory.
inline constexpr std::size_t kStateFileLimit = 64 * 1024 * 1024;

// A file the shell keeps or is configured by: a regular file only, at most kStateFileLimit
// bytes, so that a FIFO, a device or a huge file in its place cannot hold or swamp the start.
WholeFile read_state_file(const std::filesystem::path& file);

}  // namespace platform
