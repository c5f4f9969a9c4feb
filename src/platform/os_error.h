#pragma once
// The text of an operating-system error as every failure that carries one reports it.
#include <string>

namespace platform {

// The system's message for errno value errnum and its number: "No such file or directory (os
// error 2)". Safe on any thread.
std::string os_error_text(int errnum);

}  // namespace platform
