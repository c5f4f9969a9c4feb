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

// Finite numbers as the shortest digits that read back as the same double, in two layouts.
// As the JSON writer of the page's answers lays them out: plain up to 16 integer digits, an
// integral value with ".0" ("1500.0", "0.001"), scientific beyond ("1e16", "1.5e-7").
std::string json_number_text(double value);
// As the JSON reader names a number in its failure texts: always plain, with a decimal point
// ("2.0", "10000000000000000.0", "0.0000001").
std::string plain_number_text(double value);

}  // namespace platform
