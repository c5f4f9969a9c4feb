#include "platform/os_error.h"

#include <cstring>

namespace platform {
namespace {

// The C library declares either the XSI strerror_r (int) or the GNU one (char*); take both.
[[maybe_unused]] const char* message_of(int result, const char* buffer) { return result == 0 ? buffer : nullptr; }
[[maybe_unused]] const char* message_of(const char* result, const char*) { return result; }

}  // namespace

std::string os_error_text(int errnum) {
  char buffer[256] = {};
  const char* message = message_of(strerror_r(errnum, buffer, sizeof buffer), buffer);
  std::string text = message == nullptr || *message == '\0' ? "Unknown error " + std::to_string(errnum) : message;
  return text + " (os error " + std::to_string(errnum) + ")";
}

}  // namespace platform
