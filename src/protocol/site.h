#pragma once
// The app site's shared state and the answer to one request of it.
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/scheme_answer.h"

namespace protocol {

// The fixed address of the page built into the program; no file of the app folder shadows it.
inline constexpr std::string_view kBuiltinAccountPath = "/.shell/account.html";

// A token as HTTP defines it for field names.
bool valid_header_name(std::string_view name);
// A value the HTTP layer sends unchanged: no CR, LF or NUL, which would split or cut it.
bool valid_header_value(std::string_view value);

// Read-only after set-up, so request threads share it without a lock.
struct Site {
  std::filesystem::path root;
  std::vector<std::pair<std::string, std::string>> headers;  // appended to every answer, in order
};

// Keeps the headers in their order, leaving out any pair the HTTP layer would refuse.
Site make_site(std::filesystem::path root, std::vector<std::pair<std::string, std::string>> headers);

// The whole answer to one request. path is as WebKit gives it (percent-encoded); a query or
// fragment left on it is ignored. Reads the file system, so it belongs off the GUI thread.
platform::SchemeAnswer answer_site_request(const Site& site, std::string_view method, std::string_view path,
                                           std::string_view builtin_account_page);

}  // namespace protocol
