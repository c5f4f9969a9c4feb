#pragma once
// Reading the named arguments of a page call, with the failure texts of the IPC layer:
//   invalid args `NAME` for command `CMD`: CAUSE
// where CAUSE is a missing key, a bytes payload, or the JSON reader's "invalid type: FOUND,
// expected WANTED" / "invalid value: ..." text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/ipc.h"
#include "platform/result.h"

namespace platform::args {

using nlohmann::json;

// How the JSON reader names a value it did not expect: `string "a"`, `integer `-1``, `null`...
std::string unexpected(const json& value);
std::string invalid_type(const json& value, std::string_view expected);

// Converters from a JSON value; their errors are causes, without the "invalid args" prefix.
Result<bool> to_bool(const json& v);
Result<std::string> to_string(const json& v);
Result<std::uint64_t> to_u64(const json& v);

// One argument of a call, by name: absent when the payload is JSON without the member (a
// payload that is not an object has none); an error when the payload is raw bytes.
struct Lookup {
  const json* value = nullptr;
  std::optional<std::string> error;
};
Lookup find(const IpcCall& call, std::string_view name);

std::string failure(const IpcCall& call, std::string_view name, const std::string& cause);

template <class Conv>
auto required(const IpcCall& call, std::string_view name, Conv conv) -> decltype(conv(std::declval<const json&>())) {
  auto found = find(call, name);
  if (found.error) return Error{failure(call, name, *found.error)};
  if (!found.value)
    return Error{failure(call, name, "command " + call.command + " missing required key " + std::string(name))};
  auto r = conv(*found.value);
  if (!r) return Error{failure(call, name, r.error())};
  return r;
}

// Absent or null: nullopt.
template <class Conv>
auto optional(const IpcCall& call, std::string_view name, Conv conv)
    -> Result<std::optional<std::decay_t<decltype(conv(std::declval<const json&>()).value())>>> {
  using T = std::decay_t<decltype(conv(std::declval<const json&>()).value())>;
  auto found = find(call, name);
  if (found.error) return Error{failure(call, name, *found.error)};
  if (!found.value || found.value->is_null()) return std::optional<T>();
  auto r = conv(*found.value);
  if (!r) return Error{failure(call, name, r.error())};
  return std::optional<T>(std::move(r).value());
}

}  // namespace platform::args
