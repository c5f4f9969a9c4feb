#pragma once
// The shell's one way of writing and reading JSON text.
//
// Writing: compact, no white space, every character as UTF-8; a string that is not UTF-8 is
// written with U+FFFD in place of its broken bytes instead of failing the whole text.
//
// Reading, for every state file, the configuration and the answers of peers: RFC 8259 and no
// other form. One value with only space, tab, line feed or carriage return around it; no
// byte-order mark (the library would skip one), no NUL byte (the library may take it for the
// end of the text), no comments; arrays and objects nested at most to a limit, the outermost
// included; a member named twice in one object only where the format's rule lets the later
// value stand. A number too large for a double is JSON by the grammar: such a text reads as
// JSON with that fault, and ±infinity in the number's place, so that a caller can tell it from
// a text that is not JSON at all.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace platform {

template <class Json>
std::string compact_json(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// A text as a JSON string, quotes included.
inline std::string quote_json(std::string_view text) { return compact_json(nlohmann::json(std::string(text))); }

// How a strict read ended.
enum class JsonFault {
  None,
  NotJson,        // against the grammar: broken, text after the value, a NUL byte, bad UTF-8
  ByteOrderMark,  // the text begins with one
  TooDeep,        // nested past the limit
  Refused,        // the format's reader refused what it was given (a member named twice)
  OutOfRange,     // JSON, but a number does not fit a double
};

// Asked when an object names a member again: the depth of that object (the outermost value has
// depth 1), the name, and the value the member holds so far. True lets the later value replace
// it (in its place); false refuses the text.
template <class Json>
using JsonRepeatRule = std::function<bool(std::size_t depth, std::string_view name, const Json& earlier)>;

template <class Json = nlohmann::json>
struct JsonRules {
  std::size_t max_depth = 128;
  JsonRepeatRule<Json> repeat;  // none: a member named twice refuses the text

  // A later member of a name replaces the earlier one, at every depth.
  static JsonRules later_wins(std::size_t depth = 128) {
    return {depth, [](std::size_t, std::string_view, const Json&) { return true; }};
  }
};

template <class Json = nlohmann::json>
struct JsonRead {
  JsonFault fault = JsonFault::NotJson;
  // Where the text stops being JSON: the fault ends at this byte (counted from 1). 0 when the
  // depth limit or the format's rule stopped the read.
  std::size_t at = 0;
  Json value;          // the value read, with None and OutOfRange (±infinity for such numbers)

  bool is_json() const { return fault == JsonFault::None || fault == JsonFault::OutOfRange; }
};

template <class Json = nlohmann::json>
JsonRead<Json> read_json(std::string_view text, const JsonRules<Json>& rules = {});

// The value of a text that reads without any fault: what state files and answers take.
template <class Json = nlohmann::json>
std::optional<Json> parse_json(std::string_view text, const JsonRules<Json>& rules = {}) {
  auto read = read_json<Json>(text, rules);
  if (read.fault != JsonFault::None) return std::nullopt;
  return std::move(read.value);
}

// For a reader that takes the parser's events itself, in one pass without a tree: the same
// checks and depth limit, the events handed to `handler`; Refused when it returns false. A
// number too large for a double stops the read there with OutOfRange.
struct JsonStop {
  JsonFault fault = JsonFault::None;
  std::size_t at = 0;  // as in JsonRead
};
template <class Json>
JsonStop read_json_events(std::string_view text, std::size_t max_depth, nlohmann::json_sax<Json>& handler);

// A state file's value: the file read as a regular file of bounded size (read_state_file),
// then parsed as above. Nothing when either fails.
template <class Json = nlohmann::json>
std::optional<Json> read_state_json(const std::filesystem::path& file, const JsonRules<Json>& rules = {});

}  // namespace platform
