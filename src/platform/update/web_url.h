#pragma once
// Absolute web addresses read the way browsers read them: the basic URL parser of the WHATWG
// URL Standard for the special schemes http and https, with no base address. Its host rules
// (IDNA by UTS #46 through ICU, IPv4 in every form the Standard takes, IPv6 literals, forbidden
// code points), its percent-encode sets and its serialisation. The path set follows the
// Standard as the tests' Node.js applies it ("^" stays as written).
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The serialised URL (its href), or nothing when the text is not a valid absolute URL of the
// http or https scheme. Bytes that are not UTF-8 read as U+FFFD, as a page's text would.
std::optional<std::string> parse_web_url(std::string_view text);

// Replaces each "{{name}}" of the address, also in its percent-encoded form
// ("%7B%7Bname%7D%7D", either case of hexadecimal digits), by its value, percent-encoded where a
// byte could change the address's structure.
std::string fill_placeholders(std::string url, const std::map<std::string, std::string>& values);

}  // namespace platform
