// The window-state file: any bytes read to a set of records without a crash; every record that
// reads is written and read back to the same record; a state saved over whatever the file held
// reads back as the state that was saved.
#include "fuzz_check.h"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Reader input(data, size);
  const platform::WindowRecord live = draw_record(input);
  const std::string_view file = input.rest();

  ordered_json records = platform::parse_window_state(file);
  FUZZ_CHECK(records.is_object());
  for (const auto& [label, value] : records.items()) {
    const auto record = platform::read_window_record(value);
    if (!record) continue;
    const ordered_json written = platform::window_record_json(*record);
    const auto again = platform::read_window_record(ordered_json::parse(written.dump(2)));
    FUZZ_CHECK(again && platform::window_record_json(*again) == written);
  }

  // A save replaces the record of its window and keeps every other label as it was read.
  const ordered_json before = records;
  records["main"] = platform::window_record_json(live);
  const ordered_json saved = platform::parse_window_state(records.dump(2));
  const auto main = platform::read_window_record(saved["main"]);
  FUZZ_CHECK(main && platform::window_record_json(*main) == platform::window_record_json(live));
  for (const auto& [label, value] : before.items())
    if (label != "main") FUZZ_CHECK(saved[label] == value);
  return 0;
}
