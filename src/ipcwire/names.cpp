/*
 * Converts page texts between JSON string literals and WTF-8 bytes, in both directions. Decoding
 * walks the literal once, resolves escapes and joins surrogate pairs, and refuses the whole text
 * at the first malformed spot. Encoding steps through the bytes by the sequences that sequence_at
 * finds and does not fail: ill-formed bytes are replaced.
 */
#include "ipcwire/names.h"

#include <cstdint>

namespace ipcwire {
namespace {

void append_code_point(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {  // surrogates included: that is what makes it WTF-8
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of "\uXXXX" at text[at], or -1.
long escaped_unit(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  long unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const int d = hex_digit(text[i]);
    if (d < 0) return -1;
    unit = unit * 16 + d;
  }
  return unit;
}

void append_escape(std::string& out, std::uint32_t unit) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
}

// Length of the UTF-8 (or WTF-8 surrogate) sequence at bytes[at] and its code point; the
// length of the longest valid beginning and no code point when it is ill-formed there.
struct Sequence {
  // At least 1 even for an ill-formed start, so a loop that steps by it moves on.
  std::size_t length;
  bool whole;
  std::uint32_t code_point;
};

Sequence sequence_at(std::string_view bytes, std::size_t at) {
  const auto b0 = static_cast<unsigned char>(bytes[at]);
  if (b0 < 0x80) return {1, true, b0};
  std::size_t need;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range
  std::uint32_t c;
  // C0 and C1 could begin nothing but overlong forms, so they fall through to the ill-formed case,
  // as do stray continuation bytes.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 2, c = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 3, c = b0 & 0x0F;
    if (b0 == 0xE0) low = 0xA0;  // no overlong forms; ED A0..BF are the surrogates, taken as such
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 4, c = b0 & 0x07;
    // F0 90 80 80 is U+10000, the first code point that needs four bytes, and F4 8F BF BF is
    // U+10FFFF, the last one there is.
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;
  } else {
    return {1, false, 0};
  }
  std::size_t n = 1;
  for (; n < need && at + n < bytes.size(); ++n) {
    const auto b = static_cast<unsigned char>(bytes[at + n]);
    if (b < (n == 1 ? low : 0x80) || b > (n == 1 ? high : 0xBF)) break;
    c = (c << 6) | (b & 0x3F);
  }
  // For E2 82 41 the loop stops at n = 2, so E2 82 becomes one replacement character and 41 is
  // read afresh as "A".
  if (n < need) return {n, false, 0};
  return {n, true, c};
}

}  // namespace

std::optional<std::string> wtf8_of_json_literal(std::string_view text) {
  // The size test comes first because a lone quote mark would pass as both the front and the back.
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return std::nullopt;
  std::string out;
  out.reserve(text.size());
  const std::size_t end = text.size() - 1;
  for (std::size_t i = 1; i < end;) {
    const char c = text[i];
    // A bare quote before the last character means the literal ended early, and JSON does not
    // permit raw control characters inside a string.
    if (c == '"' || static_cast<unsigned char>(c) < 0x20) return std::nullopt;
    if (c != '\\') {
      out += c;
      ++i;
      continue;
    }
    // Here the backslash escapes the closing quote itself, so the literal has no end.
    if (i + 1 >= end) return std::nullopt;
    const char e = text[i + 1];
    if (e != 'u') {
      // The two strings run in parallel: "n" is at index 5 of kFrom, and index 5 of kTo is the
      // line feed.
      static constexpr std::string_view kFrom = "\"\\/bfnrt", kTo = "\"\\/\b\f\n\r\t";
      const auto k = kFrom.find(e);
      if (k == std::string_view::npos) return std::nullopt;
      out += kTo[k];
      i += 2;
      continue;
    }
    const long unit = escaped_unit(text.substr(0, end), i);
    if (unit < 0) return std::nullopt;
    i += 6;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      const long next = escaped_unit(text.substr(0, end), i);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        append_code_point(out, 0x10000 + ((static_cast<std::uint32_t>(unit) - 0xD800) << 10) +
                                   (static_cast<std::uint32_t>(next) - 0xDC00));
        i += 6;
        continue;
      }
    }
    append_code_point(out, static_cast<std::uint32_t>(unit));
  }
  return out;
}

std::string json_literal_of_wtf8(std::string_view bytes) {
  std::string out = "\"";
  out.reserve(bytes.size() + 2);
  for (std::size_t i = 0; i < bytes.size();) {
    const Sequence s = sequence_at(bytes, i);
    if (!s.whole) {
      out += "\xEF\xBF\xBD";  // U+FFFD for the ill-formed bytes
    } else if (s.code_point >= 0xD800 && s.code_point <= 0xDFFF) {
      append_escape(out, s.code_point);
    } else if (s.code_point == '"' || s.code_point == '\\') {
      out += '\\';
      out += static_cast<char>(s.code_point);
    } else if (s.code_point < 0x20) {
      append_escape(out, s.code_point);
    } else {
      out.append(bytes.substr(i, s.length));
    }
    i += s.length;
  }
  out += '"';
  return out;
}

}  // namespace ipcwire
