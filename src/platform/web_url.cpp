/*
 * Turns text into a normalised http(s) address and puts values into addresses that carry
 * "{{name}}" marks. parse_web_url() cleans the text, lets GLib split it, then rebuilds the string
 * part by part: host_of() decides whether the host is acceptable and encode() escapes the other
 * text parts by byte sets of their own. A part that is refused ends the parse with no result.
 * fill_placeholders() does no parsing; it edits the string in place and uses encode() with a far
 * stricter set.
 */
#include "platform/web_url.h"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>

#include "platform/gobject.h"

namespace platform {
namespace {

struct GUriDeleter {
  void operator()(GUri* u) const { g_uri_unref(u); }
};

bool c0_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }

// Percent-encodes the bytes of text for which encode() holds; "%" sequences stay as written.
template <class Pred>
std::string encode(std::string_view text, Pred encode_byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    // Control bytes and everything from 0x7F up are escaped whatever encode_byte says, so a UTF-8
    // "é" (C3 A9) becomes "%C3%A9". The path, query and fragment sets leave "%" out, which keeps
    // an existing "%20" from turning into "%2520".
    if (c < 0x20 || c >= 0x7F || encode_byte(c)) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// The sets differ because the separators do: a "?" inside a path would start the query, while
// inside a query it is plain data.
bool path_byte(unsigned char c) { return std::string_view(" \"#<>?`{}").find(c) != std::string_view::npos; }
bool query_byte(unsigned char c) { return std::string_view(" \"#<>'").find(c) != std::string_view::npos; }
bool fragment_byte(unsigned char c) { return std::string_view(" \"<>`").find(c) != std::string_view::npos; }

bool forbidden_host_byte(unsigned char c) {
  return c <= 0x20 || c == 0x7F || std::string_view("#%/:<>?@[\\]^|").find(c) != std::string_view::npos;
}

std::optional<std::string> host_of(const char* raw) {
  if (!raw || !*raw) return std::nullopt;
  std::string host(raw);
  // GLib gives the host percent-decoded: a colon in it is an IPv6 literal or a forbidden byte.
  if (host.find(':') != std::string::npos) {
    // The brackets of an IPv6 literal are put back, so "::1" becomes "[::1]" and its colons cannot
    // be taken for the one before a port.
    if (!g_hostname_is_ip_address(host.c_str())) return std::nullopt;
    return "[" + host + "]";
  }
  GCharPtr unescaped(g_uri_unescape_string(host.c_str(), nullptr));
  if (!unescaped) return std::nullopt;
  // Non-ASCII labels take their IDNA form here: "bücher.example" becomes "xn--bcher-kva.example".
  // A name that cannot be converted gives null, and the host is refused.
  GCharPtr ascii(g_hostname_to_ascii(unescaped.get()));
  if (!ascii || !*ascii.get()) return std::nullopt;
  std::string out(ascii.get());
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  // Tested on the decoded name, so an escaped "/" or "@" in the host cannot come out as a real
  // separator in the rebuilt address.
  if (std::any_of(out.begin(), out.end(), [](unsigned char c) { return forbidden_host_byte(c); })) return std::nullopt;
  return out;
}

}  // namespace

std::optional<std::string> parse_web_url(std::string_view text) {
  while (!text.empty() && c0_or_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && c0_or_space(text.back())) text.remove_suffix(1);
  std::string input;
  for (char c : text)
    if (c != '\t' && c != '\n' && c != '\r') input += c;

  GError* raw_error = nullptr;
  std::unique_ptr<GUri, GUriDeleter> uri(g_uri_parse(input.c_str(), G_URI_FLAGS_ENCODED, &raw_error));
  GErrorPtr error(raw_error);
  if (!uri) return std::nullopt;
  std::string scheme = g_uri_get_scheme(uri.get());
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  if (scheme != "https" && scheme != "http") return std::nullopt;
  auto host = host_of(g_uri_get_host(uri.get()));
  if (!host) return std::nullopt;

  std::string out = scheme + "://";
  if (const char* user = g_uri_get_userinfo(uri.get()); user && *user) out += encode(user, path_byte) + "@";
  out += *host;
  const int port = g_uri_get_port(uri.get());
  if (port >= 0 && port != (scheme == "https" ? 443 : 80)) out += ":" + std::to_string(port);
  const std::string path = g_uri_get_path(uri.get());
  out += path.empty() ? "/" : encode(path, path_byte);
  // Tested for null, not for emptiness: a query that is present but empty keeps its "?". The
  // fragment below follows the same rule.
  if (const char* query = g_uri_get_query(uri.get())) out += "?" + encode(query, query_byte);
  if (const char* fragment = g_uri_get_fragment(uri.get())) out += "#" + encode(fragment, fragment_byte);
  return out;
}

std::string fill_placeholders(std::string url, const std::map<std::string, std::string>& values) {
  for (const auto& [name, value] : values) {
    // Unlike the sets above, this one escapes "%" and every separator, so the value "a/b&c" goes
    // in as "a%2Fb%26c" and stays one piece of data.
    const std::string safe =
        encode(value, [](unsigned char c) { return !(std::isalnum(c) || std::strchr("-._~", c)); });
    const std::string plain = "{{" + name + "}}";
    for (size_t at = 0; (at = url.find(plain, at)) != std::string::npos; at += safe.size())
      url.replace(at, plain.size(), safe);
    // The percent-encoded form: the name matched exactly, the hexadecimal digits in either case.
    for (size_t at = 0; (at = url.find(name, at)) != std::string::npos;) {
      // The bounds tests come first, so the comparisons stay inside the string. For the name "id"
      // the whole match is 6 + 2 + 6 = 14 bytes, starting 6 before the name.
      const bool before = at >= 6 && g_ascii_strncasecmp(url.data() + at - 6, "%7B%7B", 6) == 0;
      const bool after =
          url.size() >= at + name.size() + 6 && g_ascii_strncasecmp(url.data() + at + name.size(), "%7D%7D", 6) == 0;
      if (before && after) {
        url.replace(at - 6, name.size() + 12, safe);
        at = at - 6 + safe.size();
      } else {
        at += name.size();
      }
    }
  }
  return url;
}

}  // namespace platform
