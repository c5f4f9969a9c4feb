#pragma once
// Bytes through file descriptors: the one way raw bytes cross between the shell and its web
// processes. Plain POSIX, shared by both halves.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ipcwire {

// A new memfd holding bytes, sealed against every change, positioned at 0; -1 with errno set
// on failure. The caller owns it.
int sealed_memfd(std::string_view bytes);

// Reads up to size bytes from offset 0 into out (which has room for size); the count read
// (less at an early end of file), or -1 with errno set.
long long read_at_start(int fd, char* out, std::size_t size);

// The system's text for errno value e, in the form file errors are reported to pages.
std::string os_error_text(int e);

}  // namespace ipcwire
