// Named arguments of a page call: a converter takes exactly the values of its type and gives
// them back unchanged; every refusal is the IPC layer's "invalid args" text for that argument.
#include "fuzz_check.h"
#include "platform/args.h"

namespace {

namespace args = platform::args;
using nlohmann::json;

// Built once on first use and shared by all inputs; its sink drops whatever answer it is given.
const platform::IpcResponder& idle_responder() {
  static const platform::IpcResponder responder(platform::IpcSink([](platform::IpcAnswer) {}));
  return responder;
}

void check_value(const json& v) {
  FUZZ_CHECK(!args::unexpected(v).empty());
  const auto b = args::to_bool(v);
  FUZZ_CHECK(b.ok() == v.is_boolean());
  if (b) FUZZ_CHECK(b.value() == v.get<bool>());
  else FUZZ_CHECK(b.error().message.starts_with("invalid type: " + args::unexpected(v) + ", expected "));

  const auto s = args::to_string(v);
  FUZZ_CHECK(s.ok() == v.is_string());
  if (s) FUZZ_CHECK(s.value() == v.get_ref<const std::string&>());

  const auto u = args::to_u64(v);
  // The unsigned test comes first because 18446744073709551615 read as a signed 64-bit value would
  // turn negative. The second half admits a non-negative number stored as signed; -1 and 1.0 are
  // not whole here.
  const bool whole = v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0);
  FUZZ_CHECK(u.ok() == whole);
  if (u) FUZZ_CHECK(json(u.value()) == v);
  else FUZZ_CHECK(u.error().message.starts_with("invalid type: ") || u.error().message.starts_with("invalid value: "));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Reader input(data, size);
  static constexpr const char* kNames[] = {"path", "multiple", "label", "x"};
  // The first byte picks the name and the lowest bit of the second the payload kind, so these
  // reads must keep their order: bytes 6 and 1 give "label" with a raw payload.
  const std::string name = kNames[input.byte() % 4];
  const bool as_bytes = input.flag();
  const std::string body(input.rest());

  json parsed = json::parse(body, nullptr, /*allow_exceptions=*/false);
  // Text that is not JSON becomes its length, so "abc" still tests the converters, with the number
  // 3.
  if (parsed.is_discarded()) parsed = json(body.size());
  platform::IpcCall call{"ox_fuzz", {}, {}, "main", nullptr, platform::IpcResponder(idle_responder())};
  if (as_bytes)
    call.payload = body;
  else
    call.payload = parsed;

  if (!as_bytes) {
    check_value(parsed);
    if (parsed.is_object())
      for (const auto& [key, member] : parsed.items()) check_value(member);
  }

  const std::string prefix = "invalid args `" + name + "` for command `ox_fuzz`: ";
  const auto found = args::find(call, name);
  // Only a raw payload is an error at this stage; a JSON payload without the argument gives no
  // value instead.
  FUZZ_CHECK(found.error.has_value() == as_bytes);
  const auto required = args::required(call, name, args::to_string);
  const auto optional = args::optional(call, name, args::to_string);
  if (required) {
    FUZZ_CHECK(found.value && found.value->is_string() && required.value() == *found.value);
    // A string that satisfies required must come out of optional unchanged.
    FUZZ_CHECK(optional && optional.value() == required.value());
  } else {
    FUZZ_CHECK(required.error().message.starts_with(prefix));
  }
  // Success without a value is kept for a missing or null argument, so a wrong type such as 5
  // cannot pass as absent.
  if (optional && !optional.value()) FUZZ_CHECK(!found.value || found.value->is_null());
  if (!optional) FUZZ_CHECK(optional.error().message.starts_with(prefix));
  return 0;
}
