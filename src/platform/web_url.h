#pragma once
// Absolute web addresses read the way browsers read them (the WHATWG URL rules for the special
// schemes), over GLib's RFC 3986 parser: surrounding C0 controls and spaces dropped, tabs and
// line breaks removed, a non-empty host (IDNA for non-ASCII names, no forbidden code points),
// a port within 0..65535, and the serialised form with the path, query and fragment
// percent-encoded as a browser would.
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The serialised URL, or nothing when the text is not an absolute http(s) URL.
std::optional<std::string> parse_web_url(std::string_view text);

// Replaces each "{{name}}" of the address, also in its percent-encoded form
// ("%7B%7Bname%7D%7D", either case of hexadecimal digits), by its value, percent-encoded where a
// byte could change the address's structure.
std::string fill_placeholders(std::string url, const std::map<std::string, std::string>& values);

}  // namespace platform
