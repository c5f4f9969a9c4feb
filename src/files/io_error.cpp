/*
 * Gives ENOENT, EACCES and EPERM a code that a page can test, and passes other errors on as the
 * system's text alone.
 */
#include "files/io_error.h"

#include <cerrno>

#include "platform/os_error.h"

namespace files {

platform::Error io_error(int errnum) {
  std::string text = platform::os_error_text(errnum);
  if (errnum == ENOENT) return {"not_found", std::move(text)};
  if (errnum == EACCES || errnum == EPERM) return {"permission_denied", std::move(text)};
  return platform::Error{std::move(text)};
}

}  // namespace files
