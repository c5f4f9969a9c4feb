// The strict JSON reader: whatever it takes, the library takes too and reads to the same value;
// whatever the library takes that is no byte-order mark or NUL byte, it takes; repeated members
// and depth refuse only what their rules say; a value read is written and read back unchanged;
// a number beyond a double is told apart only where the library stops at one; read in text order,
// the value is the library's own in that order too.
#include <cmath>
#include <limits>

#include "fuzz_check.h"
#include "platform/json.h"

namespace {

using nlohmann::json;
using platform::JsonFault;

bool has_infinity(const json& v) {
  if (v.is_number_float()) return std::isinf(v.get<double>());
  if (v.is_structured())
    for (const auto& element : v)
      if (has_infinity(element)) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::text(data, size);
  const auto loose =
      platform::read_json(text, platform::JsonRules<json>::later_wins(std::numeric_limits<std::size_t>::max()));
  const json library = json::parse(text.begin(), text.end(), nullptr, false);
  const bool plain = !text.starts_with("\xEF\xBB\xBF") && text.find('\0') == std::string_view::npos;

  FUZZ_CHECK((loose.fault == JsonFault::ByteOrderMark) == text.starts_with("\xEF\xBB\xBF"));
  FUZZ_CHECK(loose.fault != JsonFault::TooDeep && loose.fault != JsonFault::Refused);
  if (loose.fault == JsonFault::None) FUZZ_CHECK(!library.is_discarded() && loose.value == library);
  if (plain && !library.is_discarded()) FUZZ_CHECK(loose.fault == JsonFault::None);
  if (loose.fault == JsonFault::OutOfRange) FUZZ_CHECK(library.is_discarded() && has_infinity(loose.value));
  if (!loose.is_json()) FUZZ_CHECK(loose.value.is_null() && loose.at <= text.size());

  // In text order the same, members named again in their first place as the library keeps them.
  using nlohmann::ordered_json;
  const auto ordered = platform::read_json(
      text, platform::JsonRules<ordered_json>::later_wins(std::numeric_limits<std::size_t>::max()));
  FUZZ_CHECK(ordered.fault == loose.fault);
  if (ordered.fault == JsonFault::None)
    FUZZ_CHECK(ordered.value == ordered_json::parse(text.begin(), text.end(), nullptr, false));

  // The strict rules refuse more, never less, and read what they take to the same value.
  const auto strict = platform::read_json(text);
  if (strict.is_json()) FUZZ_CHECK(loose.is_json() && strict.value == loose.value && strict.fault == loose.fault);
  if (loose.is_json() && !strict.is_json())
    FUZZ_CHECK(strict.fault == JsonFault::TooDeep || strict.fault == JsonFault::Refused);

  if (strict.fault == JsonFault::None) {
    const auto again = platform::parse_json(platform::compact_json(strict.value));
    FUZZ_CHECK(again && *again == strict.value);
  }
  return 0;
}
