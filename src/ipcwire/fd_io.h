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

// A new memfd of size zero bytes that may be written but never grown or cut short, so that
// mapping it is safe whoever else holds it; -1 with errno set on failure.
int fixed_size_memfd(std::uint64_t size);

// Reads up to size bytes from offset 0 into out (which has room for size); the count read
// (less at an early end of file), or -1 with errno set.
long long read_at_start(int fd, char* out, std::size_t size);

// Writes all of bytes from offset 0; 0, or the errno of the failure (EIO for a write that
// made no progress).
int write_at_start(int fd, const char* bytes, std::size_t size);

// Whether count more descriptors can be made now (each is made and closed again). A message
// that carries descriptors cannot be sent or taken in without room for them: the engine would
// pass an invalid descriptor on, or drop the message and the process with it.
bool room_for_descriptors(int count);

// Hints that the whole 2 MiB pages of a buffer about to be filled should be huge pages: faulting
// in a large buffer page by page costs more than copying the bytes into it. Advice only.
void advise_huge_pages(char* data, std::size_t size);

// The system's text for errno value e, in the form file errors are reported to pages.
std::string os_error_text(int e);

}  // namespace ipcwire
