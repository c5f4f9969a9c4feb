/*
 * Turns the JSON argument into OpenArgs. Both accepted shapes go through set(), the array by first
 * mapping each position to its key. Only shapes and types are judged here; whether the app, search
 * and paths are acceptable is left to open_refusal.
 */
#include "windows/open_args.h"

#include "platform/args.h"

namespace windows {
namespace {

using nlohmann::json;
using platform::Error;
namespace args = platform::args;

// Gives the error text, or nothing on success and for an unknown key.
std::optional<std::string> set(OpenArgs& o, std::string_view key, const json& v) {
  if (key == "app" || key == "search") {
    auto s = args::to_string(v);
    if (!s) return s.error();
    (key == "app" ? o.app : o.search) = std::move(s).value();
  } else if (key == "paths") {
    if (!v.is_array()) return args::invalid_type(v, "a sequence");
    std::vector<std::string> paths;
    for (const auto& e : v) {
      auto s = args::to_string(e);
      if (!s) return s.error();
      paths.push_back(std::move(s).value());
    }
    o.paths = std::move(paths);
  }
  return std::nullopt;
}

}  // namespace

platform::Result<OpenArgs> read_open_args(const json& v) {
  OpenArgs o;
  if (v.is_array()) {
    static constexpr std::string_view kOrder[] = {"app", "paths", "search"};
    if (v.empty()) return Error{"invalid length 0, expected struct OpenArgs with 3 elements"};
    if (v.size() > 3) return Error{"invalid length " + std::to_string(v.size()) + ", expected fewer elements in array"};
    for (size_t i = 0; i < v.size(); ++i)
      if (auto e = set(o, kOrder[i], v[i])) return Error{*e};
    return o;
  }
  if (!v.is_object()) return Error{args::invalid_type(v, "struct OpenArgs")};
  bool has_app = false;
  // nlohmann::json iterates keys in sorted order, so a bad app is reported before a bad search,
  // however the page wrote them.
  for (const auto& [key, value] : v.items()) {  // the first failure wins
    if (auto e = set(o, key, value)) return Error{*e};
    has_app = has_app || key == "app";
  }
  // Checked last: {"paths":1} reports the wrong type, not the missing app.
  if (!has_app) return Error{"missing field `app`"};
  return o;
}

}  // namespace windows
