#pragma once
// A file-system failure as a page sees it: a code the bridge can read (not_found,
// permission_denied) when one applies, and the system's text.
#include "platform/result.h"

namespace files {

// An operating-system error: the system's message and " (os error N)" (platform/os_error.h).
platform::Error io_error(int errnum);

}  // namespace files
