/*
 * Reads version texts into Version and puts two versions in order. parse() cuts from the back,
 * build metadata first, then the pre-release, then the three numbers, and gives nullopt at the
 * first part that breaks the grammar. compare() relies on what parse() refuses, so a Version
 * filled in by hand must keep the same rules.
 */
#include "platform/update/semver.h"

#include <algorithm>
#include <charconv>
#include <tuple>

namespace platform {
namespace {

bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_ident_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

std::optional<std::uint64_t> number(std::string_view s) {
  // A lone "0" passes, "01" does not.
  if (!is_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // A value too large for 64 bits is reported by from_chars and refused, not wrapped.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// Splits on '.', every part non-empty and made of [0-9A-Za-z-].
std::optional<std::vector<std::string>> identifiers(std::string_view s) {
  std::vector<std::string> out;
  while (true) {
    const auto dot = s.find('.');
    const auto part = s.substr(0, dot);
    // The empty part covers "a..b", a closing dot and an empty text, so "1.0.0-" and "1.0.0+" fail
    // too.
    if (part.empty() || !std::all_of(part.begin(), part.end(), is_ident_char)) return std::nullopt;
    out.emplace_back(part);
    if (dot == std::string_view::npos) return out;
    s.remove_prefix(dot + 1);
  }
}

}  // namespace

std::optional<Version> Version::parse(std::string_view text) {
  Version v;
  // The plus sign comes first because metadata may hold hyphens: in "1.0.0+a-b" the hyphen starts
  // no pre-release.
  if (const auto plus = text.find('+'); plus != std::string_view::npos) {
    if (!identifiers(text.substr(plus + 1))) return std::nullopt;
    v.build = std::string(text.substr(plus + 1));
    text = text.substr(0, plus);
  }
  // The first hyphen cuts and later ones belong to an identifier: 1.0.0-x-y has the single
  // identifier x-y.
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    auto pre = identifiers(text.substr(dash + 1));
    if (!pre) return std::nullopt;
    for (const auto& id : *pre)
      if (is_digits(id) && !number(id)) return std::nullopt;  // numeric identifiers have no leading zero
    v.pre = std::move(*pre);
    text = text.substr(0, dash);
  }
  std::uint64_t* fields[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    const auto dot = i < 2 ? text.find('.') : std::string_view::npos;
    if (i < 2 && dot == std::string_view::npos) return std::nullopt;
    auto n = number(text.substr(0, dot));
    if (!n) return std::nullopt;
    *fields[i] = *n;
    text = i < 2 ? text.substr(dot + 1) : std::string_view();
  }
  return v;
}

std::string Version::text() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  for (size_t i = 0; i < pre.size(); ++i) out += (i ? "." : "-") + pre[i];
  if (!build.empty()) out += "+" + build;
  return out;
}

std::strong_ordering compare(const Version& a, const Version& b) {
  if (auto c = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); c != 0) return c;
  // true orders above false: 1.0.0 against 1.0.0-rc.1 gives greater, and two plain releases come
  // out equal.
  if (a.pre.empty() || b.pre.empty()) return a.pre.empty() <=> b.pre.empty();  // a release is greater
  for (size_t i = 0; i < a.pre.size() && i < b.pre.size(); ++i) {
    const auto &x = a.pre[i], &y = b.pre[i];
    const bool xn = is_digits(x), yn = is_digits(y);
    // Two numeric identifiers are compared by length, then as text: 9 is below 10 because it is
    // shorter, and 10 is below 12 by its second digit.
    std::strong_ordering c = std::strong_ordering::equal;
    if (xn && yn)
      c = x.size() != y.size() ? x.size() <=> y.size() : x.compare(y) <=> 0;  // no leading zeros
    else if (xn != yn)
      c = xn ? std::strong_ordering::less : std::strong_ordering::greater;
    else
      c = x.compare(y) <=> 0;
    if (c != 0) return c;
  }
  // All shared identifiers were equal, so 1.0.0-rc sorts before 1.0.0-rc.1.
  return a.pre.size() <=> b.pre.size();
}

}  // namespace platform
