/*
 * Makes and parses window labels, and checks the app names and search texts a hub may send.
 * app_of_label undoes app_label by splitting at the last dash.
 */
#include "windows/labels.h"

#include <limits>

#include "config/names.h"

namespace windows {
namespace {

// One or more ASCII digits after at most one "+", with a value that fits in 32 bits.
bool is_u32_decimal(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return false;
  std::uint64_t value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Tested after each digit, so value is at most 4294967295 before the next multiplication and
    // the 64-bit sum cannot wrap, however long the text.
    if (value > std::numeric_limits<std::uint32_t>::max()) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> app_of_label(std::string_view label) {
  if (label == config::kMainLabel) return std::string(kHubApp);
  if (!label.starts_with(kAppLabelPrefix)) return std::nullopt;
  const std::string_view rest = label.substr(kAppLabelPrefix.size());
  // "app-a-b-7" leaves "a-b-7" here and gives "a-b"; "app--7" gives an empty name.
  const auto dash = rest.rfind('-');
  if (dash == std::string_view::npos || !is_u32_decimal(rest.substr(dash + 1))) return std::nullopt;
  return std::string(rest.substr(0, dash));
}

std::string app_label(std::string_view app, std::uint32_t n) {
  return std::string(kAppLabelPrefix) + std::string(app) + "-" + std::to_string(n);
}

bool valid_app_name(std::string_view app) {
  // The hub's name is refused because a label like "app-loftra-1" would read back as the hub's
  // app.
  if (app.empty() || app.size() > 32 || app == kHubApp) return false;
  for (char c : app)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

bool valid_search(std::string_view search) {
  if (search.empty()) return true;
  if (search.size() > 512 || search.front() != '?') return false;
  for (unsigned char c : search)
    if (c < 0x21 || c > 0x7E || c == '#' || c == '\\') return false;
  return true;
}

}  // namespace windows
