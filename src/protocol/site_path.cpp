#include "protocol/site_path.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/gobject.h"
#include "platform/text.h"

namespace protocol {
namespace {

bool is_file(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_regular_file(p, ec);
}

bool is_folder(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_directory(p, ec);
}

}  // namespace

std::optional<std::filesystem::path> resolve_site_path(const std::filesystem::path& root, std::string_view path) {
  auto decoded = platform::percent_decode(path);
  if (!decoded || !platform::is_utf8(*decoded)) return std::nullopt;

  std::string_view rest = *decoded;
  rest.remove_prefix(std::min(rest.find_first_not_of('/'), rest.size()));
  std::string relative(rest);
  if (relative.empty() || relative.back() == '/') relative += "index.html";
  // Separators and drive or stream syntax of other systems never name a file here.
  if (relative.find_first_of(std::string_view("\\\0:", 3)) != std::string::npos) return std::nullopt;

  std::filesystem::path result = root;
  bool first = true;
  for (size_t start = 0; start <= relative.size();) {
    size_t end = std::min(relative.find('/', start), relative.size());
    const std::string_view part = std::string_view(relative).substr(start, end - start);
    start = end + 1;
    const bool was_first = std::exchange(first, false);
    if (part.empty()) continue;
    if (part == "..") return std::nullopt;
    if (part == ".") {
      if (was_first) return std::nullopt;
      continue;
    }
    result /= part;
  }

  if (is_folder(result)) result /= "index.html";
  if (!is_file(result)) return std::nullopt;
  return result;
}

std::string_view content_type_for(const std::filesystem::path& file) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 29> kTypes{{
      {"html", "text/html; charset=utf-8"},
      {"htm", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      {"cjs", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"json", "application/json; charset=utf-8"},
      {"map", "application/json; charset=utf-8"},
      {"txt", "text/plain; charset=utf-8"},
      {"md", "text/plain; charset=utf-8"},
      {"xml", "application/xml"},
      {"xsd", "application/xml"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"ico", "image/x-icon"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},
      {"otf", "font/otf"},
      {"wasm", "application/wasm"},
      {"pdf", "application/pdf"},
      {"zip", "application/zip"},
      {"bcmap", "application/octet-stream"},
      {"pfb", "application/octet-stream"},
      {"icc", "application/octet-stream"},
  }};
  constexpr std::string_view kOther = "application/octet-stream";

  const std::string name = file.filename().native();
  const size_t dot = name.rfind('.');
  // No dot, or only a leading one (".htaccess"): no extension.
  if (dot == std::string::npos || dot == 0) return kOther;
  std::string ext = name.substr(dot + 1);
  // Only ASCII letters fold; the table is ASCII, so an extension that is not UTF-8 never matches.
  for (char& c : ext) c = g_ascii_tolower(c);
  for (const auto& [e, type] : kTypes)
    if (e == ext) return type;
  return kOther;
}

bool navigation_allowed(std::string_view uri) {
  const std::string text(uri);
  const char* scheme = g_uri_peek_scheme(text.c_str());  // lower-cased, or null when there is none
  if (!scheme) return false;
  const std::string_view s = scheme;
  if (s == kSiteScheme || s == "about" || s == "blob" || s == "data") return true;
  if (s != "http" && s != "https") return false;

  // Only the authority is handed to GUri: the rest is never looked at, so a stray '%' in a path
  // cannot refuse an address. The authority ends where a URL parser ends it for web schemes,
  // backslash included, so GUri cannot read a host the webview would not use.
  const std::string_view after = std::string_view(text).substr(s.size() + 1);
  if (!after.starts_with("//")) return false;
  const std::string_view authority = after.substr(2, after.find_first_of("/?#\\", 2) - 2);
  const std::string head = std::string(s) + "://" + std::string(authority);
  char* host = nullptr;
  const bool parsed = g_uri_split(head.c_str(), G_URI_FLAGS_ENCODED, nullptr, nullptr, &host, nullptr, nullptr,
                                  nullptr, nullptr, nullptr);
  const platform::GCharPtr owned(host);
  const std::string site_host = std::string(kSiteScheme) + ".localhost";
  return parsed && host && g_ascii_strcasecmp(host, site_host.c_str()) == 0;
}

namespace {

// Decodes UTF-8 the way a URL parser reads its input: each maximal invalid subsequence becomes
// U+FFFD.
std::u32string decode_utf8(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out += b;
      ++i;
      continue;
    }
    int need = 0;
    char32_t cp = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1, cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2, cp = b & 0x0F;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3, cp = b & 0x07;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      out += U'\uFFFD';
      ++i;
      continue;
    }
    size_t j = i + 1;
    bool ok = true;
    for (int k = 0; k < need; ++k, ++j) {
      const auto c = j < s.size() ? static_cast<unsigned char>(s[j]) : 0;
      if (j >= s.size() || c < lo || c > hi) {
        ok = false;
        break;
      }
      lo = 0x80, hi = 0xBF;
      cp = (cp << 6) | (c & 0x3F);
    }
    out += ok ? cp : U'\uFFFD';
    i = j;  // a byte that broke the sequence starts the next one
  }
  return out;
}

// Percent-encode sets of a URL whose scheme is not one of the web's special schemes.
bool in_c0_control_set(char32_t c) { return c < 0x20 || c > 0x7E; }
bool in_fragment_set(char32_t c) {
  return in_c0_control_set(c) || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
}
bool in_query_set(char32_t c) {
  return in_c0_control_set(c) || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
}
bool in_path_set(char32_t c) {
  return in_query_set(c) || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
}

void append_encoded(std::string& out, char32_t c, bool (*in_set)(char32_t)) {
  char bytes[4];
  int n = 0;
  if (c < 0x80) {
    bytes[n++] = static_cast<char>(c);
  } else if (c < 0x800) {
    bytes[n++] = static_cast<char>(0xC0 | (c >> 6));
    bytes[n++] = static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    bytes[n++] = static_cast<char>(0xE0 | (c >> 12));
    bytes[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    bytes[n++] = static_cast<char>(0x80 | (c & 0x3F));
  } else {
    bytes[n++] = static_cast<char>(0xF0 | (c >> 18));
    bytes[n++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    bytes[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    bytes[n++] = static_cast<char>(0x80 | (c & 0x3F));
  }
  if (!in_set(c)) {
    out.append(bytes, n);
    return;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (int i = 0; i < n; ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    out += '%';
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && g_ascii_strncasecmp(a.data(), b.data(), a.size()) == 0;
}
bool is_single_dot(std::string_view s) { return s == "." || ascii_iequals(s, "%2e"); }
bool is_double_dot(std::string_view s) {
  return s == ".." || ascii_iequals(s, ".%2e") || ascii_iequals(s, "%2e.") || ascii_iequals(s, "%2e%2e");
}

bool is_ascii_alpha(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_scheme_char(char32_t c) {
  return is_ascii_alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

[[noreturn]] void broken_start_url() {
  std::fputs("start url\n", stderr);
  std::abort();
}

}  // namespace

std::string start_url(std::string_view relative) {
  std::u32string in = decode_utf8(relative);
  // A URL parser drops surrounding controls and spaces, and every tab and line break.
  std::erase_if(in, [](char32_t c) { return c == '\t' || c == '\n' || c == '\r'; });
  size_t begin = 0, end = in.size();
  while (begin < end && in[begin] <= 0x20) ++begin;
  while (end > begin && in[end - 1] <= 0x20) --end;
  const std::u32string_view input = std::u32string_view(in).substr(begin, end - begin);

  // A scheme or a second "//" would leave orlith://localhost: callers never mean that.
  if (!input.empty() && is_ascii_alpha(input[0])) {
    size_t i = 1;
    while (i < input.size() && is_scheme_char(input[i])) ++i;
    if (i < input.size() && input[i] == ':') broken_start_url();
  }
  if (input.starts_with(U"//")) broken_start_url();

  // The base orlith://localhost/ has the path [""] and no query.
  std::vector<std::string> path{""};
  std::optional<std::string> query, fragment;
  size_t p = 0;
  if (!input.empty() && input[0] != '?' && input[0] != '#') {
    if (input[0] == '/') {
      path.clear();
      p = 1;
    } else {
      path.pop_back();
    }
    std::string segment;
    for (;; ++p) {
      const bool done = p == input.size() || input[p] == '?' || input[p] == '#';
      if (!done && input[p] != '/') {
        append_encoded(segment, input[p], in_path_set);
        continue;
      }
      if (is_double_dot(segment)) {
        if (!path.empty()) path.pop_back();
        if (done) path.emplace_back();
      } else if (is_single_dot(segment)) {
        if (done) path.emplace_back();
      } else {
        path.push_back(segment);
      }
      segment.clear();
      if (done) break;
    }
  }
  if (p < input.size() && input[p] == '?') {
    query.emplace();
    for (++p; p < input.size() && input[p] != '#'; ++p) append_encoded(*query, input[p], in_query_set);
  }
  if (p < input.size() && input[p] == '#') {
    fragment.emplace();
    for (++p; p < input.size(); ++p) append_encoded(*fragment, input[p], in_fragment_set);
  }

  std::string url = std::string(kSiteScheme) + "://localhost";
  for (const auto& segment : path) url += '/' + segment;
  if (query) url += '?' + *query;
  if (fragment) url += '#' + *fragment;
  return url;
}

}  // namespace protocol
