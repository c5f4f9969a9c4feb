#pragma once
// Bytes through file descriptors: the one way raw bytes cross between the shell and its web
// processes. Plain POSIX, shared by both halves.
#include <cstddef>
#include <cstdint>
#include <optional>

namespace ipcwire {

// A pipe that streams bytes from one process to the other (fds[0] reads, fds[1] writes), both
// ends close-on-exec, with room for up to capacity bytes where the system allows. 0, or the
// errno of the failure.
int stream_pipe(int fds[2], std::size_t capacity);

// Writes all of bytes, at the descriptor's offset or, given at, from that offset (pwrite),
// through partial and interrupted writes. 0, or the errno of the failure (EIO for a write that
// made no progress).
int write_all(int fd, const char* bytes, std::size_t size, std::optional<std::uint64_t> at = std::nullopt);

// Reads until out holds size bytes or the end is reached, at the descriptor's offset or, given
// at, from that offset (pread), through partial and interrupted reads. The count read (less
// only at the end), or -1 with errno set.
long long read_all(int fd, char* out, std::size_t size, std::optional<std::uint64_t> at = std::nullopt);

// Reads up to size bytes of a descriptor from its start into out (which has room for size):
// positioned reads of a file, or a pipe read to its end. The count read (less at an early end),
// or -1 with errno set.
long long read_at_start(int fd, char* out, std::size_t size);

// Writes all of bytes, from offset 0 of a file or into a pipe; 0, or the errno of the failure
// (EIO for a write that made no progress).
int write_at_start(int fd, const char* bytes, std::size_t size);

// Hands bytes to a pipe without copying them (vmsplice): the pipe refers to their memory until
// the reader has taken them, so the caller keeps that memory alive, and meant for this reader
// alone, until the reader is done. 0, or the errno of the failure.
int lend_to_pipe(int fd, const char* bytes, std::size_t size);

// Whether count more descriptors can be made now (each is made and closed again). A message
// that carries descriptors cannot be sent or taken in without room for them: the engine would
// pass an invalid descriptor on, or drop the message and the process with it.
bool room_for_descriptors(int count);

// Whether fd is a pipe or a socket: read and written at its own position, never at an offset.
bool is_stream(int fd);

// Has a write on the calling thread into a pipe whose reader is gone fail with EPIPE instead of
// ending the process with SIGPIPE.
void block_pipe_signal();

// Hints that the whole 2 MiB pages of a buffer about to be filled should be huge pages: faulting
// in a large buffer page by page costs more than copying the bytes into it. Advice only.
void advise_huge_pages(char* data, std::size_t size);

}  // namespace ipcwire
