#include "platform/geometry.h"
#include "shell/popup_placement.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Rect = platform::PhysicalRect;
using platform::on_screen;
using shell::fit_and_centre;

std::string show(const Rect& r) {
  return "{" + std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) + "," +
         std::to_string(r.height) + "}";
}

const Rect kLeft{0, 0, 1920, 1080};
const Rect kRight{1920, 0, 1280, 1024};
const Rect kAboveLeft{-1280, -1024, 1280, 1024};

TEST(PopupOnScreen, OverlapThresholds) {
  struct Case {
    Rect window;
    std::vector<Rect> monitors;
    bool on;
  };
  const Case cases[] = {
      // Hanging off the bottom-right corner: 64 across and 32 down is enough, one less is not.
      {{1856, 1048, 800, 600}, {kLeft}, true},
      {{1857, 1048, 800, 600}, {kLeft}, false},
      {{1856, 1049, 800, 600}, {kLeft}, false},
      // Hanging off the top-left corner, at negative coordinates.
      {{-736, -568, 800, 600}, {kLeft}, true},
      {{-737, -568, 800, 600}, {kLeft}, false},
      {{-736, -569, 800, 600}, {kLeft}, false},
      // Size alone: a window narrower than 64 or shorter than 32 is never on a screen.
      {{100, 100, 64, 32}, {kLeft}, true},
      {{100, 100, 63, 500}, {kLeft}, false},
      {{100, 100, 500, 31}, {kLeft}, false},
      // Covering the whole monitor and more.
      {{-500, -500, 5000, 5000}, {kLeft}, true},
      // Far away, or no monitors at all.
      {{5000, 5000, 800, 600}, {kLeft, kRight}, false},
      {{0, 0, 800, 600}, {}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(on_screen(c.window, c.monitors), c.on) << show(c.window);
}

TEST(PopupOnScreen, SeveralMonitors) {
  const std::vector<Rect> monitors{kLeft, kRight, kAboveLeft};
  struct Case {
    Rect window;
    bool on;
  };
  const Case cases[] = {
      {{1900, 100, 100, 100}, true},  // 20 on the left monitor, 80 on the right one
      {{1880, 100, 80, 100}, false},  // 40 on each: overlaps are not added across monitors
      {{3136, 100, 300, 100}, true},  // 64 into the right monitor from its right edge
      {{3137, 100, 300, 100}, false},
      {{-64, -500, 200, 100}, true},      // 64 into the monitor left of and above the origin
      {{-63, -500, 200, 100}, false},     // 63 there, and nothing reaches the left monitor's y
      {{-1280, -32, 200, 100}, true},     // 32 down into the upper monitor; the rest hangs where no monitor is
      {{-1344, -2000, 128, 1008}, true},  // 64 across, 32 down at the upper monitor's top-left corner
      {{-1345, -2000, 128, 1008}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(on_screen(c.window, monitors), c.on) << show(c.window);
}

TEST(PopupFitAndCentre, ShrinksAndCentres) {
  struct Case {
    Rect window;
    Rect monitor;
    Rect placed;
  };
  const Case cases[] = {
      {{5000, 5000, 800, 600}, kLeft, {560, 240, 800, 600}},
      {{-9, 3, 800, 600}, kLeft, {560, 240, 800, 600}},  // the old position plays no part
      {{0, 0, 2500, 1500}, kLeft, {0, 0, 1920, 1080}},   // shrunk to the monitor
      {{0, 0, 2500, 600}, kLeft, {0, 240, 1920, 600}},   // only the width is too large
      {{0, 0, 800, 4000}, kLeft, {560, 0, 800, 1080}},
      {{0, 0, 1920, 1080}, kLeft, kLeft},
      // Odd differences: the halves are truncated (1119 / 2 = 559, 479 / 2 = 239).
      {{0, 0, 801, 601}, kLeft, {559, 239, 801, 601}},
      {{0, 0, 100, 100}, {1, 1, 1365, 767}, {633, 334, 100, 100}},
      // Negative origins: the half is truncated before it is added, so -1920 + 559, not
      // (2 * -1920 + 1119) / 2 = -1360.
      {{0, 0, 801, 601}, {-1920, -1080, 1920, 1080}, {-1361, -841, 801, 601}},
      {{0, 0, 2000, 2000}, kAboveLeft, kAboveLeft},
      {{0, 0, 1279, 1023}, kAboveLeft, {-1280, -1024, 1279, 1023}},  // differences of 1 give halves of 0
  };
  for (const auto& c : cases) {
    const Rect r = fit_and_centre(c.window, c.monitor);
    EXPECT_EQ(show(r), show(c.placed)) << show(c.window) << " on " << show(c.monitor);
  }
}

TEST(PopupFitAndCentre, ResultIsOnScreen) {
  // A placed popup passes the test that moved it, whenever it is large enough to pass at all.
  for (const Rect& monitor : {kLeft, kRight, kAboveLeft}) {
    for (const Rect& window : {Rect{9000, 9000, 800, 600}, Rect{-9000, 0, 4000, 4000}, Rect{0, -9000, 64, 32}}) {
      EXPECT_TRUE(on_screen(fit_and_centre(window, monitor), {monitor})) << show(window) << " on " << show(monitor);
    }
  }
}

}  // namespace
