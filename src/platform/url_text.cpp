/*
 * Gives URL parsers their shared steps: url_input prepares the raw text, append_encoded escapes it
 * byte by byte by a chosen set, and add_path_segment applies finished segments to a path.
 */
#include "platform/url_text.h"

#include <glib.h>

#include "platform/text.h"

namespace platform {
namespace {

bool ascii_iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && g_ascii_strncasecmp(a.data(), b.data(), a.size()) == 0;
}
bool is_single_dot(std::string_view s) { return s == "." || ascii_iequals(s, "%2e"); }
bool is_double_dot(std::string_view s) {
  return s == ".." || ascii_iequals(s, ".%2e") || ascii_iequals(s, "%2e.") || ascii_iequals(s, "%2e%2e");
}

}  // namespace

bool in_c0_control_set(unsigned char c) { return c < 0x20 || c > 0x7E; }
bool in_fragment_set(unsigned char c) {
  return in_c0_control_set(c) || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
}
bool in_query_set(unsigned char c) {
  return in_c0_control_set(c) || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
}

void append_encoded(std::string& out, std::string_view text, EncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char byte : text) {
    // Where char is signed, a non-ASCII byte is negative and would index kHex out of range. "é"
    // (C3 A9) becomes "%C3%A9".
    const auto c = static_cast<unsigned char>(byte);
    if (!set(c)) {
      out += byte;
      continue;
    }
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
  }
}

std::string url_input(std::string_view text) {
  std::string in = utf8_lossy(text);
  std::erase_if(in, [](char c) { return c == '\t' || c == '\n' || c == '\r'; });
  // The casts below keep non-ASCII bytes, negative where char is signed, from being trimmed as
  // controls. Blank text ends up empty.
  std::size_t begin = 0, end = in.size();
  while (begin < end && static_cast<unsigned char>(in[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(in[end - 1]) <= 0x20) --end;
  return in.substr(begin, end - begin);
}

void add_path_segment(std::vector<std::string>& path, const std::string& segment, bool last) {
  if (is_double_dot(segment)) {
    // At the root there is nothing to drop. "/a/b/.." leaves "a" and an empty segment, written
    // "/a/".
    if (!path.empty()) path.pop_back();
    if (last) path.emplace_back();
  } else if (is_single_dot(segment)) {
    if (last) path.emplace_back();
  } else {
    path.push_back(segment);
  }
}

}  // namespace platform
