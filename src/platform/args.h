#pragma once
// Reading the named arguments of a page call, with the failure texts of the IPC layer:
//   invalid args `NAME` for command `CMD`: CAUSE
// where CAUSE is a missing key, a bytes payload, or the JSON reader's "invalid type: FOUND,
// expected WANTED" / "invalid value: ..." text.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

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

// The reader of an argument of type T: the converters above, any JSON value as it is, or the
// static T::read of a structured value.
template <class T>
Result<T> read_as(const json& v) {
  if constexpr (std::is_same_v<T, bool>)
    return to_bool(v);
  else if constexpr (std::is_same_v<T, std::string>)
    return to_string(v);
  else if constexpr (std::is_same_v<T, std::uint64_t>)
    return to_u64(v);
  else if constexpr (std::is_same_v<T, json>)
    return v;
  else
    return T::read(v);
}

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
  if (!r) return Error{failure(call, name, r.error().message)};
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
  if (!r) return Error{failure(call, name, r.error().message)};
  return std::optional<T>(std::move(r).value());
}

// A list whose elements are read by conv; the first element that fails is the list's failure.
template <auto conv>
auto to_list(const json& v) -> Result<std::vector<std::decay_t<decltype(conv(v).value())>>> {
  if (!v.is_array()) return Error{invalid_type(v, "a sequence")};
  std::vector<std::decay_t<decltype(conv(v).value())>> out;
  out.reserve(v.size());
  for (const auto& element : v) {
    auto r = conv(element);
    if (!r) return Error{r.error()};
    out.push_back(std::move(r).value());
  }
  return out;
}

// Null, or what conv reads.
template <auto conv>
auto to_nullable(const json& v) -> Result<std::optional<std::decay_t<decltype(conv(v).value())>>> {
  using T = std::decay_t<decltype(conv(v).value())>;
  if (v.is_null()) return std::optional<T>();
  auto r = conv(v);
  if (!r) return Error{r.error()};
  return std::optional<T>(std::move(r).value());
}

// One member of a structured value: its name, whether it must be given, and how it is read
// into the struct (the failure, or nothing).
template <class S>
struct Member {
  std::string_view name;
  bool required = false;
  std::optional<Error> (*read)(S&, const json&) = nullptr;
};

namespace detail {
template <class>
struct FieldOf;
template <class S, class T>
struct FieldOf<T S::*> {
  using Struct = S;
};
}  // namespace detail

inline constexpr bool kRequired = true;

// The member that conv reads into field, as in member<&Filter::name, to_string>("name", kRequired).
template <auto field, auto conv>
constexpr auto member(std::string_view name, bool required = false) {
  using S = typename detail::FieldOf<decltype(field)>::Struct;
  return Member<S>{name, required, [](S& out, const json& v) -> std::optional<Error> {
                     auto r = conv(v);
                     if (!r) return r.error();
                     out.*field = std::move(r).value();
                     return std::nullopt;
                   }};
}

// A struct given as an object (its members by name, others skipped; the first failure in the
// object's order wins, then the first required member left out) or as an array of its members
// by position (more elements than members fail first, then too few to reach the last required
// member; members past the end keep their defaults). The struct is named in the failures.
template <class S, std::size_t N>
Result<S> read_struct(const json& v, std::string_view struct_name, const Member<S> (&members)[N]) {
  S out{};
  if (v.is_array()) {
    const std::string length = "invalid length " + std::to_string(v.size());
    if (v.size() > N) return Error{length + ", expected fewer elements in array"};
    std::size_t needed = 0;
    for (std::size_t i = 0; i < N; ++i)
      if (members[i].required) needed = i + 1;
    if (v.size() < needed)
      return Error{length + ", expected struct " + std::string(struct_name) + " with " + std::to_string(N) +
                   " elements"};
    for (std::size_t i = 0; i < v.size(); ++i)
      if (auto failed = members[i].read(out, v[i])) return std::move(*failed);
    return out;
  }
  if (!v.is_object()) return Error{invalid_type(v, "struct " + std::string(struct_name))};
  bool given[N] = {};
  for (const auto& [key, value] : v.items())
    for (std::size_t i = 0; i < N; ++i)
      if (key == members[i].name) {
        if (auto failed = members[i].read(out, value)) return std::move(*failed);
        given[i] = true;
      }
  for (std::size_t i = 0; i < N; ++i)
    if (members[i].required && !given[i]) return Error{"missing field `" + std::string(members[i].name) + "`"};
  return out;
}

}  // namespace platform::args
