#pragma once
// The file-system work behind the page's file commands. Callers test the path against the
// grants first; everything here is blocking and free of any toolkit.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/atomic_file.h"
#include "platform/result.h"
#include "platform/unique_fd.h"

namespace files {

// The whole of a regular file. Failures are io_error ("Is a directory (os error
// 21)" for a folder, "Invalid argument (os error 22)" for a FIFO, device or socket).
platform::Result<std::string> read_file_blocking(const std::string& path);

// A regular file opened for reading, with its size, so its bytes can reach the page without
// passing through the shell; no descriptor (and no error) for a regular file that reports no
// size, which is then read whole with read_file_blocking. Anything but a regular file is
// refused unopened, as read_file_blocking refuses it.
struct OpenedFile {
  platform::UniqueFd fd;
  std::uint64_t size = 0;
};
platform::Result<OpenedFile> open_regular_blocking(const std::string& path);

// The temporary file of an atomic replace of target, open for writing ("no folder", "no file
// name", or the io_error of the failure).
platform::Result<platform::AtomicFile> open_write_target(const std::string& target);

// Replaces target with bytes in one step: a temporary file in the same folder, written in full,
// synced once, then renamed over target. On failure target is untouched and the temporary file
// is removed.
platform::Status write_file_blocking(const std::string& target, std::string_view bytes);

// The path carried percent-encoded in the x-ox-path header; nullopt when the value holds a byte
// outside tab and printable ASCII, a bad escape, or decodes to something that is not UTF-8.
std::optional<std::string> decode_ox_path(std::string_view header_value);

// The Unicode default lower-case form of UTF-8 text, with the final-sigma rule.
std::string unicode_lowercase(std::string_view text);

// JSON text {"size":N,"mtime":M} of a regular file (links followed; mtime null when before
// 1970 or unreadable), or "null" for anything else, a missing path included.
std::string stat_json(const std::string& path);

// JSON text of the folder's entries, [{"name":..,"dir":..},...]: folders first, then by the
// lower-case form of the name. Failures are io_error.
platform::Result<std::string> list_dir_json(const std::string& path);

}  // namespace files
