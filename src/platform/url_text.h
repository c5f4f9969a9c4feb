#pragma once
// Pieces of URL parsing that the feed-address parser and the site's start addresses share.
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A percent-encode set, asked byte by byte of UTF-8 text: every byte of a non-ASCII character
// is above 0x7E and so in every set.
using EncodeSet = bool (*)(unsigned char);
bool in_c0_control_set(unsigned char c);
bool in_fragment_set(unsigned char c);
bool in_query_set(unsigned char c);

// Appends text to out with each byte in set written as "%XX" (upper-case hexadecimal).
void append_encoded(std::string& out, std::string_view text, EncodeSet set);

// Address text as a URL parser reads it: invalid UTF-8 as U+FFFD, without surrounding controls
// and spaces, and without any tab or line break.
std::string url_input(std::string_view text);

// Adds a finished (already encoded) path segment to path. "." and ".." (dots percent-encoded
// or not) add nothing, ".." drops the segment before it; last tells that no "/" followed, so a
// final dot segment still leaves the path ending in "/".
void add_path_segment(std::vector<std::string>& path, const std::string& segment, bool last);

}  // namespace platform
