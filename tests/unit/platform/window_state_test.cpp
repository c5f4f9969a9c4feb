#include <gtest/gtest.h>

#include "platform/window_state.h"

namespace {

using platform::PhysicalRect;
using platform::WindowRecord;

WindowRecord at(int x, int y, unsigned w, unsigned h) {
  WindowRecord r;
  r.x = x, r.y = y, r.width = w, r.height = h;
  return r;
}

// A saved window of another screen layout must not come back where no monitor is.
TEST(WindowRecordOnScreen, ByTheMonitorsOfNow) {
  const std::vector<PhysicalRect> one{{0, 0, 1920, 1080}};
  struct Case {
    WindowRecord record;
    std::vector<PhysicalRect> monitors;
    int scale;
    bool on;
  };
  const Case cases[] = {
      {at(50, 60, 1000, 700), one, 1, true},
      {at(1856, 1048, 1000, 700), one, 1, true},  // 64 by 32 still on it
      {at(1857, 1048, 1000, 700), one, 1, false},
      {at(2500, 100, 1000, 700), one, 1, false},  // was on a second monitor that is gone
      {at(2500, 100, 1000, 700), {{0, 0, 1920, 1080}, {1920, 0, 1920, 1080}}, 1, true},
      {at(-3000, -3000, 1000, 700), one, 1, false},
      {at(900, 500, 100, 100), one, 2, true},    // logical 900 is physical 1800: 120 across
      {at(1000, 500, 100, 100), one, 2, false},  // physical 2000: beyond the monitor
      {at(50, 60, 1000, 700), {}, 1, false},
      {at(5000, 5000, 0, 0), one, 1, true},  // no size: it tells no place
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::record_on_screen(c.record, c.monitors, c.scale), c.on)
        << c.record.x << "," << c.record.y << " " << c.record.width << "x" << c.record.height << " scale " << c.scale;
}

}  // namespace
