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

// The scheme of an address, ASCII lower-cased: a letter, then letters, digits, "+", "-" or ".",
// up to the first ":". Unlike GLib's g_uri_peek_scheme it interns nothing, so the schemes of
// addresses a page makes up do not pile up in memory for the rest of the run.
std::optional<std::string> uri_scheme(std::string_view uri);

// Bytes read as UTF-8, each maximal invalid subsequence replaced by one U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace platform
