/*
 * Turns one request into a complete answer: the site's headers first, then the built-in page, a
 * 404, a 500 or a file's bytes. make_site puts the headers through both validators once, so
 * answer_site_request copies them unchecked. Failures travel as a status in the answer.
 */
#include "protocol/site.h"

#include "platform/file_read.h"
#include "protocol/site_path.h"

namespace protocol {
namespace {

bool is_tchar(unsigned char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

bool valid_header_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name)
    if (!is_tchar(static_cast<unsigned char>(c))) return false;
  return true;
}

bool valid_header_value(std::string_view value) {
  // The explicit length 3 keeps the NUL in the set; a plain literal would end before it.
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

Site make_site(std::filesystem::path root, std::vector<std::pair<std::string, std::string>> headers) {
  std::erase_if(headers, [](const auto& h) { return !valid_header_name(h.first) || !valid_header_value(h.second); });
  return Site{std::move(root), std::move(headers)};
}

platform::SchemeAnswer answer_site_request(const Site& site, std::string_view method, std::string_view path,
                                           std::string_view builtin_account_page) {
  platform::SchemeAnswer answer;
  answer.headers = site.headers;

  // Without a delimiter the search gives npos and the whole path stays; "/a.js?v=2" becomes
  // "/a.js".
  path = path.substr(0, path.find_first_of("?#"));
  if (path.empty()) path = "/";

  // Compared before any decoding, so a percent-encoded spelling of this address goes to the file
  // lookup.
  if (path == kBuiltinAccountPath) {
    answer.headers.emplace_back("Content-Type", "text/html; charset=utf-8");
    answer.body = builtin_account_page;
    return answer;
  }

  const auto file = resolve_site_path(site.root, path);
  if (!file) {
    answer.status = 404;
    answer.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
    answer.body = "Not found";
    return answer;
  }

  // Only a regular file is read; a failed read (permission, I/O, gone meanwhile) is a 500.
  auto data = platform::read_whole_file(file->string(), true);
  if (data.error) {
    answer.status = 500;
    return answer;
  }
  answer.headers.emplace_back("Content-Type", content_type_for(*file));
  answer.headers.emplace_back("X-Content-Type-Options", "nosniff");
  answer.headers.emplace_back("Cache-Control", "no-cache");
  // HEAD reads the file too, so a failed read gives it the same 500 as GET.
  if (method != "HEAD") answer.body = std::move(data.data);
  return answer;
}

}  // namespace protocol
