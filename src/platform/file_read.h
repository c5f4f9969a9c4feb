#pragma once
// Reading whole files into memory, fast: one buffer reserved at the file's size, backed by huge
// pages where the kernel allows (faulting in 256 MiB page by page costs more than the copy).
#include <cstddef>
#include <string>

namespace platform {

// Hints that the buffer's whole 2 MiB pages should be huge pages; advice only.
void advise_huge_pages(char* data, std::size_t size);

struct WholeFile {
  std::string data;
  int error = 0;  // errno of the failure, 0 on success
};

// Reads to the end (a file may grow or shrink meanwhile, /proc files report size 0).
// regular_only: refuse anything but a regular file (EISDIR for a folder, EINVAL for a FIFO,
// device or socket), checked before the open and again after it, and open without blocking, so
// a FIFO swapped in between cannot hold the thread.
WholeFile read_whole_file(const std::string& path, bool regular_only);

}  // namespace platform
