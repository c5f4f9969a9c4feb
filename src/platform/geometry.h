#pragma once
// Positions and sizes. Physical pixels are the window system's own (on X11 the server's
// coordinates); logical pixels are what GTK lays out in, physical ones divided by the window's
// scale factor. The two never mix silently: each has its own type.
#include <cstdint>
#include <vector>

namespace platform {

struct PhysicalPosition {
  std::int32_t x = 0, y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};
struct PhysicalSize {
  std::uint32_t width = 0, height = 0;
  bool operator==(const PhysicalSize&) const = default;
};
struct LogicalPosition {
  int x = 0, y = 0;
  bool operator==(const LogicalPosition&) const = default;
};
struct LogicalSize {
  int width = 0, height = 0;
  bool operator==(const LogicalSize&) const = default;
};

// A rectangle in physical pixels: a window's outer frame, or a monitor. Every monitor of a
// display is given in the same space, so rectangles of different monitors compare directly.
struct PhysicalRect {
  std::int32_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const PhysicalRect&) const = default;
};

// How much of a rectangle must lie on one monitor for it to count as on a screen.
inline constexpr std::int32_t kOnScreenAcross = 64, kOnScreenDown = 32;

// True when some monitor m gives min(m.x + m.width, r.x + r.width) - max(m.x, r.x) >= 64 and the
// same down >= 32, computed in wrapping signed 32-bit arithmetic like the window system's own
// integers. Overlaps on different monitors are not added; no monitors means off every screen.
bool on_screen(const PhysicalRect& r, const std::vector<PhysicalRect>& monitors);

}  // namespace platform
