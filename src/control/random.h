#pragma once
// Control tokens and session ids, from the operating system's cryptographic random source.
#include <cstddef>
#include <string>
#include <string_view>

namespace control {

// Fills buf from getrandom(2); a random source that fails ends the process at once.
void fill_random(void* buf, std::size_t size);

// RFC 4648 section 5, without padding: 3 bytes give 4 characters, 2 left give 3, 1 gives 2.
std::string base64url(std::string_view bytes);
// Two lower-case hexadecimal digits a byte, in order.
std::string lower_hex(std::string_view bytes);

// 32 random bytes in base64url: 43 characters.
std::string new_token();
// 16 random bytes in lower-case hexadecimal: 32 characters.
std::string new_session_id();

}  // namespace control
