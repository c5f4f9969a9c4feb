#include "files/io_error.h"

#include <cerrno>

#include "platform/os_error.h"

namespace files {

std::string io_error_text(int errnum) {
  std::string text = platform::os_error_text(errnum);
  if (errnum == ENOENT) return "not_found: " + text;
  if (errnum == EACCES || errnum == EPERM) return "permission_denied: " + text;
  return text;
}

std::string io_error_text(const std::string& own_message) { return own_message; }

}  // namespace files
