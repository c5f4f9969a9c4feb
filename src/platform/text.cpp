/*
 * Writes doubles as decimal text, and decodes, repairs and checks bytes and addresses. Both number
 * writers reduce the value to its shortest digits and the place of the decimal point, then lay
 * those out; the JSON one also has a scientific layout. Percent-decoding yields raw bytes that
 * need not be UTF-8, so a caller that wants text has to check or repair the result afterwards. No
 * state is kept between calls.
 */
#include "platform/text.h"

#include <glib.h>

#include <charconv>
#include <cmath>
#include <system_error>

namespace platform {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The shortest digits of a finite value: the value is 0.DIGITS times ten to the power point.
struct Digits {
  bool negative = false;
  std::string digits;
  int point = 0;
};

// The value must be finite, which both callers check first. For 1500 the scientific text is
// "1.5e+03", which gives the digits "15" and, from exponent 3, the point 4: 0.15 times ten to the
// 4.
Digits shortest_digits(double value) {
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  Digits d;
  if (ec != std::errc{}) return d;
  std::string_view sci(buffer, static_cast<std::size_t>(end - buffer));
  if (sci.front() == '-') {
    d.negative = true;
    sci.remove_prefix(1);
  }
  const std::size_t e = sci.find('e');
  for (const char c : sci.substr(0, e))
    if (c != '.') d.digits.push_back(c);
  int exponent = 0;
  const std::string_view exp_text = sci.substr(e + 1);
  // from_chars accepts a minus sign but no plus sign, so the plus is stepped over.
  std::from_chars(exp_text.data() + (exp_text.front() == '+' ? 1 : 0), exp_text.data() + exp_text.size(), exponent);
  // Scientific text has one digit before its point and 0.DIGITS has none, hence the one more.
  d.point = exponent + 1;
  return d;
}

// DIGITS with the decimal point at point, always written out in full.
std::string plain(const Digits& d) {
  std::string out = d.negative ? "-" : "";
  const int length = static_cast<int>(d.digits.size());
  // With the digits "15", point 4 gives "1500.0", point 1 gives "1.5" and point -2 gives "0.0015".
  // Zero has the digit "0" and point 1, so it becomes "0.0".
  if (d.point >= length) {
    out += d.digits;
    out.append(static_cast<std::size_t>(d.point - length), '0');
    out += ".0";
  } else if (d.point > 0) {
    out += d.digits.substr(0, static_cast<std::size_t>(d.point));
    out += '.';
    out += d.digits.substr(static_cast<std::size_t>(d.point));
  } else {
    out += "0.";
    out.append(static_cast<std::size_t>(-d.point), '0');
    out += d.digits;
  }
  return out;
}

}  // namespace

std::string json_number_text(double value) {
  // JSON has no way to write an infinity or NaN.
  if (!std::isfinite(value)) return "null";
  const Digits d = shortest_digits(value);
  // At the edges, 1e15 has point 16 and is written in full while 1e16 has point 17 and is not;
  // 0.00001 has point -4 and is written in full while 0.000001 becomes "1e-6".
  if (d.point > -5 && d.point <= 16) return plain(d);
  std::string out = d.negative ? "-" : "";
  out += d.digits.substr(0, 1);
  if (d.digits.size() > 1) {
    out += '.';
    out += d.digits.substr(1);
  }
  return out + "e" + std::to_string(d.point - 1);
}

std::string plain_number_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  return plain(shortest_digits(value));
}

std::string utf8_lossy(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    const auto lead = static_cast<unsigned char>(in[i]);
    if (lead < 0x80) {
      out.push_back(in[i++]);
      continue;
    }
    // Continuation bytes needed, and the allowed range of the first one (which rules out
    // overlong forms, surrogates and values above U+10FFFF).
    std::size_t need = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      need = 1;
    } else if (lead == 0xE0) {
      need = 2, lo = 0xA0;
    } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
      need = 2;
    } else if (lead == 0xED) {
      need = 2, hi = 0x9F;
    } else if (lead == 0xF0) {
      need = 3, lo = 0x90;
    } else if (lead >= 0xF1 && lead <= 0xF3) {
      need = 3;
    } else if (lead == 0xF4) {
      need = 3, hi = 0x8F;
    } else {
      // The lead is a stray continuation byte or one that starts no valid sequence (C0, C1, F5 and
      // above).
      out += kReplacement;
      ++i;
      continue;
    }
    // n counts the bytes accepted so far, the lead included, so i moves on by at least one each
    // round.
    std::size_t n = 1;
    for (; n <= need && i + n < in.size(); ++n) {
      const auto c = static_cast<unsigned char>(in[i + n]);
      // The byte that does not fit is left for the next round, where it may start a character
      // itself: E2 82 41 becomes U+FFFD and then "A".
      if (c < lo || c > hi) break;
      // Only the first continuation byte has a narrowed range.
      lo = 0x80, hi = 0xBF;
    }
    // Input that ends in the middle of a character also falls short here and gets the replacement.
    if (n == need + 1) {
      out.append(in.substr(i, n));
    } else {
      out += kReplacement;  // one replacement for the whole broken prefix
    }
    i += n;
  }
  return out;
}

std::optional<std::string> percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      out += in[i];
      continue;
    }
    // Both digits must still be there, so a text ending in "%4" fails before anything past its end
    // is read.
    if (in.size() - i < 3) return std::nullopt;
    const int hi = hex_value(in[i + 1]), lo = hex_value(in[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // "%2F" gives 2 * 16 + 15 = 47, a slash. The output is not scanned again, so "%2541" becomes
    // "%41".
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

std::optional<std::string> uri_scheme(std::string_view uri) {
  if (uri.empty() || !g_ascii_isalpha(uri[0])) return std::nullopt;
  std::size_t end = 1;
  while (end < uri.size() && (g_ascii_isalnum(uri[end]) || uri[end] == '+' || uri[end] == '-' || uri[end] == '.')) ++end;
  // The scan must have stopped at a colon: "a/b:c" stops at the slash and has no scheme.
  if (end == uri.size() || uri[end] != ':') return std::nullopt;
  std::string scheme(uri.substr(0, end));
  for (char& c : scheme) c = g_ascii_tolower(c);
  return scheme;
}

// GLib's length-taking check also refuses a NUL byte, although NUL is valid UTF-8.
bool is_utf8(std::string_view bytes) { return g_utf8_validate_len(bytes.data(), bytes.size(), nullptr); }

}  // namespace platform
