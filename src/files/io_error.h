#pragma once
// The text of a file-system failure as a page sees it: a lower-case code the bridge can read
// (not_found, permission_denied) when one applies, then the failure's own text.
#include <string>

namespace files {

// An operating-system error: the system's message and " (os error N)", with the code prefix.
std::string io_error_text(int errnum);
// A failure that carries its own message (a short write, a name with a NUL byte): no prefix.
std::string io_error_text(const std::string& own_message);

}  // namespace files
