/*
 * Turns text into a normalised http or https address, or nothing, in one pass from left to right.
 * parse_web_url cuts out the authority, path, query and fragment and appends each to the result
 * once it is validated or percent-encoded. The host takes its own route: brackets lead to the IPv6
 * reader, while other hosts are percent-decoded, run through ICU and, if their last label is
 * numeric, read as IPv4. Failures travel up as an empty optional without a reason.
 * fill_placeholders works apart from the parser, on the plain text of an address.
 */
#include "platform/update/web_url.h"

#include <glib.h>
#include <unicode/uidna.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/text.h"
#include "platform/url_text.h"

namespace platform {
namespace {

using Host = std::optional<std::string>;

bool in_set(std::string_view set, unsigned char c) { return set.find(static_cast<char>(c)) != std::string_view::npos; }
bool ascii_digit(unsigned char c) { return c >= '0' && c <= '9'; }
// Setting bit 0x20 folds upper case onto lower: 'A' (0x41) becomes 0x61. The neighbours '@' and
// '[' land on 0x60 and 0x7B, just outside the range.
bool ascii_alpha(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
int hex_value(unsigned char c) {
  if (ascii_digit(c)) return c - '0';
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') return (c | 0x20) - 'a' + 10;
  return -1;
}

// The percent-encode sets of this parser beyond the shared ones.
bool special_query_set(unsigned char c) { return in_query_set(c) || c == '\''; }
// "%" is in neither this set nor the ones beside it, so escapes already in the address pass
// through instead of turning into "%25".
bool path_set(unsigned char c) { return in_query_set(c) || in_set("?`{}", c); }
// An "@" or ":" inside the credentials has to be escaped, or reading the result again would split
// it elsewhere.
bool userinfo_set(unsigned char c) { return path_set(c) || in_set("/:;=@[\\]^|", c); }

// "%" and two hexadecimal digits is one byte; any other "%" stays as it is.
std::string percent_decode_lenient(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text, so a trailing "%4" is copied as written. Decoded bytes
    // are not looked at again: "%2541" gives "%41".
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// NUL is tested by itself because the set comes from a literal, whose string_view ends before the
// terminating NUL.
bool forbidden_host_code_point(unsigned char c) {
  return c == 0 || c == '\t' || c == '\n' || c == '\r' || in_set(" #/:<>?@[\\]^|", c);
}
// Applied to the host after decoding and IDNA mapping, so an escaped "%2F" is caught here as "/".
// A "%" that is still left is refused too.
bool forbidden_domain_code_point(unsigned char c) {
  return forbidden_host_code_point(c) || c < 0x20 || c == '%' || c == 0x7F;
}

// --- IPv4 -----------------------------------------------------------------------------------

// A part as a number: decimal, "0x" hexadecimal or "0" octal; an empty "0x" is zero. Values
// beyond 2^32 are held at 2^32 + 1: they fail every later test the same way.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int radix = 10;
  // The prefix tests need two characters, so "0" alone is decimal zero, while "010" is 8 and "08"
  // fails on its digit 8.
  if (part.size() >= 2 && part[0] == '0' && (part[1] | 0x20) == 'x') {
    part.remove_prefix(2);
    radix = 16;
  } else if (part.size() >= 2 && part[0] == '0') {
    part.remove_prefix(1);
    radix = 8;
  }
  constexpr std::uint64_t kBeyond = (std::uint64_t(1) << 32) + 1;
  std::uint64_t value = 0;
  for (unsigned char c : part) {
    const int digit = radix == 16 ? hex_value(c) : ascii_digit(c) && c - '0' < radix ? c - '0' : -1;
    if (digit < 0) return std::nullopt;
    // Clamping at each digit keeps long parts from wrapping: value stays at or below 2^32 + 1, so
    // its product with 16 is far inside 64 bits.
    value = std::min(kBeyond, value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit));
  }
  return value;
}

// Returns at least one part: "" gives one empty part, and "a." gives "a" and "". Callers can
// therefore use back() at once and test it for a trailing dot.
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  for (std::size_t at = 0;;) {
    const auto dot = text.find('.', at);
    parts.push_back(text.substr(at, dot == std::string_view::npos ? std::string_view::npos : dot - at));
    if (dot == std::string_view::npos) return parts;
    at = dot + 1;
  }
}

// Decides whether the host must be an IPv4 address; after a true answer, a failure in ipv4_host
// fails the whole host. One trailing dot is ignored, so "1.2.3.4." counts.
bool ends_in_number(std::string_view domain) {
  auto parts = split_dots(domain);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const auto last = parts.back();
  if (!last.empty() && std::all_of(last.begin(), last.end(), [](unsigned char c) { return ascii_digit(c); }))
    return true;
  return ipv4_number(last).has_value();
}

Host ipv4_host(std::string_view domain) {
  auto parts = split_dots(domain);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto n = ipv4_number(part);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return std::nullopt;
  // With n parts the last one covers 5 - n bytes: up to 255 for four parts, up to 2^32 - 1 for a
  // single one.
  if (numbers.back() >= (std::uint64_t(1) << (8 * (5 - numbers.size())))) return std::nullopt;
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift) out += '.';
  }
  return out;
}

// --- IPv6 -----------------------------------------------------------------------------------

Host ipv6_host(std::string_view in) {
  // piece is the index of the next 16-bit group to fill. compress is the index just after the
  // "::", which stands for at least one zero group, or -1 while none has been seen.
  std::array<std::uint16_t, 8> address{};
  int piece = 0, compress = -1;
  std::size_t p = 0;
  // Gives -1 past the end, so the lookahead below needs no bounds checks of its own.
  const auto at = [&](std::size_t i) -> int { return i < in.size() ? static_cast<unsigned char>(in[i]) : -1; };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    compress = ++piece;
  }
  while (at(p) != -1) {
    // With eight groups taken, any further text is too much; stopping here also keeps the writes
    // to address in range.
    if (piece == 8) return std::nullopt;
    if (at(p) == ':') {
      if (compress != -1) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && at(p) != -1 && hex_value(static_cast<unsigned char>(at(p))) >= 0) {
      value = value * 16 + static_cast<unsigned>(hex_value(static_cast<unsigned char>(at(p))));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      // The digits just read as hexadecimal are really the first decimal part, so they are read
      // again. The dotted form fills two groups, hence at most six before it.
      p -= static_cast<std::size_t>(length);
      if (piece > 6) return std::nullopt;
      int seen = 0;
      while (at(p) != -1) {
        int v4 = -1;
        if (seen > 0) {
          if (at(p) == '.' && seen < 4)
            ++p;
          else
            return std::nullopt;
        }
        if (at(p) == -1 || !ascii_digit(static_cast<unsigned char>(at(p)))) return std::nullopt;
        while (at(p) != -1 && ascii_digit(static_cast<unsigned char>(at(p)))) {
          const int digit = at(p) - '0';
          if (v4 == -1)
            v4 = digit;
          else if (v4 == 0)
            return std::nullopt;
          else
            v4 = v4 * 10 + digit;
          if (v4 > 255) return std::nullopt;
          ++p;
        }
        address[static_cast<std::size_t>(piece)] = static_cast<std::uint16_t>(address[static_cast<std::size_t>(piece)] * 0x100 + v4);
        ++seen;
        if (seen == 2 || seen == 4) ++piece;
      }
      if (seen != 4) return std::nullopt;
      break;
    }
    if (at(p) == ':') {
      // A colon must be followed by something: "1:" fails here, while "1::" goes on to the
      // compress branch.
      ++p;
      if (at(p) == -1) return std::nullopt;
    } else if (at(p) != -1) {
      return std::nullopt;
    }
    address[static_cast<std::size_t>(piece++)] = static_cast<std::uint16_t>(value);
  }
  if (compress != -1) {
    // Moves the groups read after "::" to the end, last one first, leaving zeros in the gap. For
    // "::1" compress is 1 and piece is 2, so one swap takes address[1] to address[7].
    int swaps = piece - compress;
    for (piece = 7; piece != 0 && swaps > 0; --piece, --swaps)
      std::swap(address[static_cast<std::size_t>(piece)], address[static_cast<std::size_t>(compress + swaps - 1)]);
  } else if (piece != 8) {
    return std::nullopt;
  }
  // The first longest run of two or more zero pieces is written "::".
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    int j = i;
    while (j < 8 && address[static_cast<std::size_t>(j)] == 0) ++j;
    // best_len starts at 1 and gives way only to a longer run, so a lone zero stays "0" and the
    // first of two equal runs wins.
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = j == i ? i + 1 : j;
  }
  std::string out = "[";
  for (int i = 0; i < 8; ++i) {
    if (i == best) {
      // The group before has already written its ":", so one more completes the "::". A run at the
      // start has nothing before it and writes both.
      out += i == 0 ? "::" : ":";
      i += best_len - 1;
      continue;
    }
    char piece_text[8];
    std::snprintf(piece_text, sizeof piece_text, "%x", address[static_cast<std::size_t>(i)]);
    out += piece_text;
    if (i != 7) out += ':';
  }
  return out + "]";
}

// --- domains --------------------------------------------------------------------------------

struct IdnaCloser {
  void operator()(UIDNA* idna) const { uidna_close(idna); }
};

// UTS #46 ToASCII with the Standard's options: CheckHyphens, UseSTD3ASCIIRules and
// VerifyDnsLength off, CheckBidi and CheckJoiners on, nontransitional processing. ICU reports
// the hyphen and length rules as errors of their own, which are ignored.
Host domain_to_ascii(const std::string& domain) {
  // Opened on first use and shared by later calls. If opening fails the pointer stays null, and
  // every domain is refused from then on.
  static const std::unique_ptr<UIDNA, IdnaCloser> idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UIDNA, IdnaCloser> made(uidna_openUTS46(
        UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
        &status));
    if (U_FAILURE(status)) made.reset();
    return made;
  }();
  // ICU takes 32-bit lengths; this limit keeps both the input and the doubled buffer below within
  // int32_t.
  if (!idna || domain.size() > INT32_MAX / 4) return std::nullopt;
  constexpr std::uint32_t kIgnored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                     UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                     UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  std::string out(domain.size() * 2 + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length = uidna_nameToASCII_UTF8(idna.get(), domain.data(), static_cast<int32_t>(domain.size()),
                                                  out.data(), static_cast<int32_t>(out.size()), &info, &status);
    // On overflow ICU returns the length it needs, so the second attempt has enough room.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<std::size_t>(length) + 1, '\0');
      continue;
    }
    // The call can succeed and still report bad labels in info.errors, so both are tested.
    if (U_FAILURE(status) || (info.errors & ~kIgnored) != 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(length));
    // Empty labels are among the ignored errors, so an empty result has to be refused here.
    if (out.empty() || std::any_of(out.begin(), out.end(), [](unsigned char c) { return forbidden_domain_code_point(c); }))
      return std::nullopt;
    return out;
  }
  return std::nullopt;
}

// The host parser for a special scheme.
Host parse_host(std::string_view input) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return std::nullopt;
    return ipv6_host(input.substr(1, input.size() - 2));
  }
  // Decoded without taking a byte-order mark away: UTS #46 maps it to nothing itself.
  auto ascii = domain_to_ascii(utf8_lossy(percent_decode_lenient(input)));
  if (!ascii) return std::nullopt;
  // Tested after the IDNA mapping, so digits that ICU maps to ASCII, such as full-width ones, are
  // recognised as an address too.
  if (ends_in_number(*ascii)) return ipv4_host(*ascii);
  return ascii;
}

}  // namespace

std::optional<std::string> parse_web_url(std::string_view text) {
  const std::string input = url_input(text);
  const std::string_view in(input);
  const auto delimiter = [](unsigned char c) { return c == '/' || c == '\\' || c == '?' || c == '#'; };

  // Without a base address an input that does not start with a scheme is a failure.
  const auto found = uri_scheme(in);
  if (!found || (*found != "http" && *found != "https")) return std::nullopt;
  const std::string scheme = *found;
  std::size_t p = scheme.size() + 1;

  // Any number of slashes and backslashes lead to the authority.
  while (p < in.size() && (in[p] == '/' || in[p] == '\\')) ++p;
  std::size_t end = p;
  while (end < in.size() && !delimiter(static_cast<unsigned char>(in[end]))) ++end;
  std::string_view authority = in.substr(p, end - p);
  p = end;

  std::string out = scheme + "://";
  // The last "@" ends the credentials: "a@b@c" has the userinfo "a@b", written "a%40b", and the
  // host "c".
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    const std::string_view userinfo = authority.substr(0, at);
    authority.remove_prefix(at + 1);
    if (authority.empty()) return std::nullopt;
    const auto colon = userinfo.find(':');
    std::string username, password;
    append_encoded(username, userinfo.substr(0, colon), userinfo_set);
    if (colon != std::string_view::npos) append_encoded(password, userinfo.substr(colon + 1), userinfo_set);
    if (!username.empty() || !password.empty()) out += username + (password.empty() ? "" : ":" + password) + "@";
  }

  // Host, and a port after a colon outside brackets.
  std::size_t host_end = 0;
  // A colon inside brackets belongs to an IPv6 literal: in "[::1]:8080" the loop stops at the one
  // before 8080.
  for (bool brackets = false; host_end < authority.size(); ++host_end) {
    const char c = authority[host_end];
    if (c == ':' && !brackets) break;
    if (c == '[') brackets = true;
    if (c == ']') brackets = false;
  }
  if (host_end == 0) return std::nullopt;
  auto host = parse_host(authority.substr(0, host_end));
  if (!host) return std::nullopt;
  out += *host;
  if (host_end < authority.size()) {
    const std::string_view port = authority.substr(host_end + 1);
    std::uint32_t value = 0;
    for (unsigned char c : port) {
      if (!ascii_digit(c)) return std::nullopt;
      value = value * 10 + (c - '0');
      // Tested at each digit, so value cannot overflow however long the port is. Leading zeros are
      // accepted: "00080" is 80.
      if (value > 65535) return std::nullopt;
    }
    if (!port.empty() && value != (scheme == "https" ? 443u : 80u)) out += ":" + std::to_string(value);
  }

  // Path segments, split at "/" and "\", with "." and ".." applied.
  if (p < in.size() && (in[p] == '/' || in[p] == '\\')) ++p;
  std::vector<std::string> path;
  std::string segment;
  // The end of the text counts as a delimiter, so the last segment is added like the others, and
  // an address without a path gets one empty segment, written "/".
  for (;; ++p) {
    const int c = p < in.size() ? static_cast<unsigned char>(in[p]) : -1;
    if (c == -1 || c == '/' || c == '\\' || c == '?' || c == '#') {
      const bool slash = c == '/' || c == '\\';
      add_path_segment(path, segment, !slash);
      segment.clear();
      if (!slash) break;
    } else {
      append_encoded(segment, in.substr(p, 1), path_set);
    }
  }
  for (const auto& s : path) out += "/" + s;

  if (p < in.size() && in[p] == '?') {
    const auto hash = in.find('#', p);
    // The "?" is kept even when nothing follows it. A "#" ends the query, and p is left there for
    // the fragment.
    out += "?";
    append_encoded(out, in.substr(p + 1, hash == std::string_view::npos ? std::string_view::npos : hash - p - 1),
                   special_query_set);
    p = hash == std::string_view::npos ? in.size() : hash;
  }
  if (p < in.size() && in[p] == '#') {
    out += "#";
    append_encoded(out, in.substr(p + 1), in_fragment_set);
  }
  return out;
}

// Makes two passes for each name, first over the plain form, then over the percent-encoded one.
// Placeholders without an entry in values stay as they are.
std::string fill_placeholders(std::string url, const std::map<std::string, std::string>& values) {
  for (const auto& [name, value] : values) {
    std::string safe;
    // Letters, digits and "-._~" stay plain, so "1.2.3" is unchanged, while "/" becomes "%2F" and
    // adds no path segment.
    append_encoded(safe, value,
                   [](unsigned char c) { return !(ascii_alpha(c) || ascii_digit(c) || in_set("-._~", c)); });
    const std::string plain = "{{" + name + "}}";
    for (size_t at = 0; (at = url.find(plain, at)) != std::string::npos; at += safe.size())
      url.replace(at, plain.size(), safe);
    // The percent-encoded form: the name matched exactly, the hexadecimal digits in either case.
    for (size_t at = 0; (at = url.find(name, at)) != std::string::npos;) {
      // The test for 6 also keeps the subtraction from wrapping. The name sits between two runs of
      // six characters, hence the 12 added to its length below.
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
