/*
 * Rethrows the exception being handled to find its type, then prints its message after the
 * caller's label.
 */
#include "platform/guard.h"

#include <cstdio>
#include <exception>

namespace platform {

void report_current_exception(const char* where) noexcept {
  try {
    throw;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", where, e.what());
  } catch (...) {
    std::fprintf(stderr, "%s: an exception of unknown type\n", where);
  }
}

}  // namespace platform
