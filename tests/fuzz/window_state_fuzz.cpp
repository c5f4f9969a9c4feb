// The window-state file: any bytes read to a set of records without a crash; a record reads only
// when it is sound, and then is written and read back to the same record; a state saved over
// whatever the file held reads back as the state that was saved, every other label kept.
#include "fuzz_check.h"
#include "platform/json.h"
#include "platform/window_state.h"

namespace {

using nlohmann::ordered_json;

// The state a window may be in, drawn from the input.
platform::WindowRecord draw_record(fuzz::Reader& input) {
  platform::WindowRecord r;
  r.width = input.number<unsigned>();
  r.height = input.number<unsigned>();
  r.x = input.number<int>();
  r.y = input.number<int>();
  r.prev_x = input.number<int>();
  r.prev_y = input.number<int>();
  r.maximized = input.flag();
  r.visible = input.flag();
  r.decorated = input.flag();
  r.fullscreen = input.flag();
  return r;
}

ordered_json round_trip(const ordered_json& value) {
  return platform::parse_json(value.dump(2), platform::JsonRules<ordered_json>::later_wins()).value_or(nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Reader input(data, size);
  const platform::WindowRecord live = draw_record(input);
  ordered_json records =
      platform::parse_json(input.rest(), platform::JsonRules<ordered_json>::later_wins()).value_or(nullptr);
  if (!records.is_object()) records = ordered_json::object();  // what the plugin starts from

  for (const auto& [label, value] : records.items()) {
    const auto record = platform::window_record_from_json(value);
    FUZZ_CHECK(platform::has_saved_state(records, label) == (value.is_null() || record.has_value()));
    if (!record) continue;
    const ordered_json written = platform::window_record_json(*record);
    const auto again = platform::window_record_from_json(round_trip(written));
    FUZZ_CHECK(again && platform::window_record_json(*again) == written);
  }

  const ordered_json before = records;
  records["main"] = platform::window_record_json(live);
  const ordered_json saved = round_trip(records);
  const auto main = platform::window_record_from_json(saved["main"]);
  FUZZ_CHECK(main && platform::window_record_json(*main) == platform::window_record_json(live));
  FUZZ_CHECK(platform::has_saved_state(saved, "main"));
  for (const auto& [label, value] : before.items())
    if (label != "main") FUZZ_CHECK(saved.at(label) == value);
  return 0;
}
