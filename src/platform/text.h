#pragma once
// Small text rules shared by the site and the file commands.
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// "%" followed by two hexadecimal digits (either case) is one byte; every other byte stands for
// itself ("+" too). A "%" without two hexadecimal digits after it fails the whole text.
std::optional<std::string> percent_decode(std::string_view text);

bool is_utf8(std::string_view bytes);

// Bytes read as UTF-8, each maximal invalid subsequence replaced by one U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace platform
