// places.json: what it reads is written back and read to the same table; the on-screen test
// keeps a place unchanged or drops it, as platform::on_screen decides on its rectangle; a
// window label gives an app exactly when it is "main" or "app-" + app + "-" + a 32-bit number.
#include <cstring>

#include "fuzz_check.h"
#include "platform/geometry.h"
#include "windows/labels.h"
#include "windows/place.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view whole = fuzz::text(data, size);
  const windows::PlaceTable table = windows::parse_places_json(whole);
  FUZZ_CHECK(windows::parse_places_json(windows::places_json(table)) == table);

  // The same bytes as a place and two monitors.
  fuzz::Reader input(data, size);
  windows::Place place{input.number<std::int32_t>(), input.number<std::int32_t>(), input.number<std::uint32_t>(),
                       input.number<std::uint32_t>(), input.flag()};
  std::vector<platform::PhysicalRect> monitors;
  for (int i = 0; i < 2; ++i)
    monitors.push_back({input.number<std::int32_t>(), input.number<std::int32_t>(), input.number<std::int32_t>(),
                        input.number<std::int32_t>()});
  const auto kept = windows::place_on_screen(place, monitors);
  const platform::PhysicalRect rect{place.x, place.y, static_cast<std::int32_t>(place.w),
                                    static_cast<std::int32_t>(place.h)};
  FUZZ_CHECK(kept.has_value() == platform::on_screen(rect, monitors));
  if (kept) FUZZ_CHECK(*kept == place);
  FUZZ_CHECK(!windows::place_on_screen(place, {}));

  const std::string label(input.rest());
  if (const auto app = windows::app_of_label(label)) {
    if (label != "main") {
      FUZZ_CHECK(label.starts_with("app-" + *app + "-"));
      const std::string number = label.substr(app->size() + 5);
      FUZZ_CHECK(!number.empty() && number.find('-') == std::string::npos);
    }
  } else {
    FUZZ_CHECK(label != "main");
  }
  if (windows::valid_app_name(label))
    FUZZ_CHECK(windows::app_of_label(windows::app_label(label, static_cast<std::uint32_t>(size))) == label);
  return 0;
}
