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
#include "platform/url_text.h"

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
  const auto scheme = platform::uri_scheme(text);
  if (!scheme) return false;
  const std::string_view s = *scheme;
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
  const bool parsed = g_uri_split(head.c_str(), G_URI_FLAGS_ENCODED, nullptr, nullptr, &host, nullptr, nullptr, nullptr,
                                  nullptr, nullptr);
  const platform::GCharPtr owned(host);
  const std::string site_host = std::string(kSiteScheme) + ".localhost";
  return parsed && host && g_ascii_strcasecmp(host, site_host.c_str()) == 0;
}

std::string frame_policy() {
  // about:blank and srcdoc frames are always allowed. An <object> or <embed> of a page is a
  // frame as well.
  const std::string scheme(kSiteScheme), host = scheme + ".localhost:*";
  const std::string sources = scheme + ": about: blob: data: http://" + host + " https://" + host;
  return "frame-src " + sources + "; object-src " + sources;
}

namespace {

// The path set of a URL whose scheme is not one of the web's special schemes.
bool in_path_set(unsigned char c) {
  return platform::in_query_set(c) || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
}

[[noreturn]] void broken_start_url() {
  std::fputs("start url\n", stderr);
  std::abort();
}

}  // namespace

std::string start_url(std::string_view relative) {
  // The ASCII delimiters below never occur inside a UTF-8 sequence, so the text is walked byte
  // by byte.
  const std::string in = platform::url_input(relative);
  const std::string_view input(in);

  // A scheme or a second "//" would leave orlith://localhost: callers never mean that.
  if (platform::uri_scheme(input) || input.starts_with("//")) broken_start_url();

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
        platform::append_encoded(segment, input.substr(p, 1), in_path_set);
        continue;
      }
      platform::add_path_segment(path, segment, done);
      segment.clear();
      if (done) break;
    }
  }
  if (p < input.size() && input[p] == '?') {
    const size_t hash = std::min(input.find('#', p), input.size());
    query.emplace();
    platform::append_encoded(*query, input.substr(p + 1, hash - p - 1), platform::in_query_set);
    p = hash;
  }
  if (p < input.size() && input[p] == '#') {
    fragment.emplace();
    platform::append_encoded(*fragment, input.substr(p + 1), platform::in_fragment_set);
  }

  std::string url = std::string(kSiteScheme) + "://localhost";
  for (const auto& segment : path) url += '/' + segment;
  if (query) url += '?' + *query;
  if (fragment) url += '#' + *fragment;
  return url;
}

}  // namespace protocol
