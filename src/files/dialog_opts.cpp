/*
 * Turns the JSON arguments of the dialog commands into Filter and DialogOpts values, and tidies
 * filters for display. Both readers take an object or a positional array and build the result in a
 * local, so a failure hands back only an error text and no half-filled options. Errors from nested
 * values pass up unchanged, from a single extension through its filter to the whole options value.
 * Cleaning the extensions is a separate step that works on a copy, so reading keeps them as the
 * page sent them.
 */
#include "files/dialog_opts.h"

#include "platform/args.h"

namespace files {
namespace {

using nlohmann::json;
using platform::Error;
using platform::Result;
namespace args = platform::args;

Result<std::vector<std::string>> to_strings(const json& v) {
  if (!v.is_array()) return Error{args::invalid_type(v, "a sequence")};
  std::vector<std::string> out;
  for (const auto& e : v) {
    auto s = args::to_string(e);
    if (!s) return Error{s.error()};
    out.push_back(std::move(s).value());
  }
  return out;
}

Result<std::vector<Filter>> to_filters(const json& v) {
  if (!v.is_array()) return Error{args::invalid_type(v, "a sequence")};
  std::vector<Filter> out;
  for (const auto& e : v) {
    auto f = read_filter(e);
    if (!f) return Error{f.error()};
    out.push_back(std::move(f).value());
  }
  return out;
}

// Null succeeds with an empty optional, so the caller can tell "not given" from a value of the
// wrong type, which is an error.
Result<std::optional<std::string>> to_optional_string(const json& v) {
  if (v.is_null()) return std::optional<std::string>();
  auto s = args::to_string(v);
  if (!s) return Error{s.error()};
  return std::optional<std::string>(std::move(s).value());
}

std::string too_long(size_t n) { return "invalid length " + std::to_string(n) + ", expected fewer elements in array"; }

}  // namespace

Result<Filter> read_filter(const json& v) {
  Filter f;
  if (v.is_array()) {
    if (v.size() < 2)
      return Error{"invalid length " + std::to_string(v.size()) + ", expected struct Filter with 2 elements"};
    if (v.size() > 2) return Error{too_long(v.size())};
    auto name = args::to_string(v[0]);
    if (!name) return Error{name.error()};
    auto exts = to_strings(v[1]);
    if (!exts) return Error{exts.error()};
    return Filter{std::move(name).value(), std::move(exts).value()};
  }
  if (!v.is_object()) return Error{args::invalid_type(v, "struct Filter")};
  bool has_name = false, has_exts = false;
  // Keys come in sorted order, so if both members are bad the error for "extensions" is the one
  // reported. Unknown keys are skipped.
  for (const auto& [key, value] : v.items()) {  // the first failure wins
    if (key == "name") {
      auto name = args::to_string(value);
      if (!name) return Error{name.error()};
      f.name = std::move(name).value();
      has_name = true;
    } else if (key == "extensions") {
      auto exts = to_strings(value);
      if (!exts) return Error{exts.error()};
      f.extensions = std::move(exts).value();
      has_exts = true;
    }
  }
  // Tested after the loop, so a bad value is reported ahead of a missing member.
  if (!has_name) return Error{"missing field `name`"};
  if (!has_exts) return Error{"missing field `extensions`"};
  return f;
}

Result<DialogOpts> read_dialog_opts(const json& v) {
  DialogOpts o;
  // Returns the error text, or nullopt on success; an unknown key also counts as success and
  // changes nothing.
  auto set = [&o](std::string_view key, const json& value) -> std::optional<std::string> {
    if (key == "multiple") {
      auto b = args::to_bool(value);
      if (!b) return b.error();
      o.multiple = b.value();
    } else if (key == "filters") {
      auto f = to_filters(value);
      if (!f) return f.error();
      o.filters = std::move(f).value();
    } else if (key == "title" || key == "defaultPath") {
      auto s = to_optional_string(value);
      if (!s) return s.error();
      (key == "title" ? o.title : o.default_path) = std::move(s).value();
    }
    return std::nullopt;
  };
  if (v.is_array()) {
    static constexpr std::string_view kOrder[] = {"multiple", "filters", "title", "defaultPath"};
    // Also keeps the index into kOrder in bounds. A shorter array is fine: [true] sets multiple
    // and leaves the rest at their defaults.
    if (v.size() > 4) return Error{too_long(v.size())};
    for (size_t i = 0; i < v.size(); ++i)
      if (auto e = set(kOrder[i], v[i])) return Error{*e};
    return o;
  }
  if (!v.is_object()) return Error{args::invalid_type(v, "struct DialogOpts")};
  for (const auto& [key, value] : v.items())
    if (auto e = set(key, value)) return Error{*e};
  return o;
}

std::vector<Filter> shown_filters(const std::vector<Filter>& filters) {
  std::vector<Filter> out;
  for (const auto& f : filters) {
    Filter shown{f.name, {}};
    for (const auto& ext : f.extensions) {
      // Only leading dots go: ".tar.gz" becomes "tar.gz", while "" and ".." have nothing left and
      // are dropped.
      const auto start = ext.find_first_not_of('.');
      if (start != std::string::npos) shown.extensions.push_back(ext.substr(start));
    }
    if (!shown.extensions.empty()) out.push_back(std::move(shown));
  }
  return out;
}

}  // namespace files
