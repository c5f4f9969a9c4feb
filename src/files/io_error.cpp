#include "files/io_error.h"

#include <cerrno>
#include <cstring>

namespace files {
namespace {

// The C library declares either the XSI strerror_r (int) or the GNU one (char*); take both.
[[maybe_unused]] const char* message_of(int result, const char* buffer) { return result == 0 ? buffer : nullptr; }
[[maybe_unused]] const char* message_of(const char* result, const char*) { return result; }

std::string system_message(int errnum) {
  char buffer[256] = {};
  const char* message = message_of(strerror_r(errnum, buffer, sizeof buffer), buffer);
  if (message == nullptr || *message == '\0') return "Unknown error " + std::to_string(errnum);
  return message;
}

}  // namespace

std::string io_error_text(int errnum) {
  std::string text = system_message(errnum) + " (os error " + std::to_string(errnum) + ")";
  if (errnum == ENOENT) return "not_found: " + text;
  if (errnum == EACCES || errnum == EPERM) return "permission_denied: " + text;
  return text;
}

std::string io_error_text(const std::string& own_message) { return own_message; }

}  // namespace files
