/*
 * Looks up named arguments in a page call, checks their JSON types and words the errors. find
 * locates the member, a converter such as to_u64 accepts it or describes the mismatch through
 * invalid_type and unexpected, and failure puts the argument and command names in front of that
 * cause. The header's required and optional templates chain these steps; no state is kept between
 * calls.
 */
#include "platform/args.h"

#include <cstdio>

#include "platform/text.h"

namespace platform::args {
namespace {

// A string as the reader quotes it: in double quotes, with backslash escapes.
std::string quoted(const std::string& s) {
  std::string out = "\"";
  // Unsigned, so UTF-8 bytes from 0x80 up cannot turn negative and pass the test for values below
  // 0x20; they are copied unchanged.
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

}  // namespace

std::string unexpected(const json& v) {
  switch (v.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_unsigned:
      return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    case json::value_t::number_integer:
      return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    case json::value_t::number_float:
      return "floating point `" + plain_number_text(v.get<double>()) + "`";
    case json::value_t::string:
      return "string " + quoted(v.get<std::string>());
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

std::string invalid_type(const json& v, std::string_view expected) {
  return "invalid type: " + unexpected(v) + ", expected " + std::string(expected);
}

Result<bool> to_bool(const json& v) {
  if (v.is_boolean()) return v.get<bool>();
  return Error{invalid_type(v, "a boolean")};
}

Result<std::string> to_string(const json& v) {
  if (v.is_string()) return v.get<std::string>();
  return Error{invalid_type(v, "a string")};
}

Result<std::uint64_t> to_u64(const json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  // A signed number may still be non-negative, so the sign is checked: 5 passes, while -1 gives
  // "invalid value: integer `-1`, expected u64". A float such as 3.0 is not converted and ends in
  // the type error below.
  if (v.is_number_integer()) {
    const auto i = v.get<std::int64_t>();
    if (i >= 0) return static_cast<std::uint64_t>(i);
    return Error{"invalid value: " + unexpected(v) + ", expected u64"};
  }
  return Error{invalid_type(v, "u64")};
}

Lookup find(const IpcCall& call, std::string_view name) {
  if (call.is_bytes())
    return {nullptr, "command " + call.command + " expected a value for key " + std::string(name) +
                         " but the IPC call used a bytes payload"};
  const json* payload = call.json();
  // An empty result is no error yet: required reports it as a missing key, optional returns
  // nullopt.
  if (!payload || !payload->is_object()) return {};
  auto it = payload->find(name);
  // The pointer leads into the call's payload and must not outlive it. A member holding null
  // counts as found; optional then treats it as absent, while required passes it to the converter.
  return {it == payload->end() ? nullptr : &*it, std::nullopt};
}

std::string failure(const IpcCall& call, std::string_view name, const std::string& cause) {
  return "invalid args `" + std::string(name) + "` for command `" + call.command + "`: " + cause;
}

}  // namespace platform::args
