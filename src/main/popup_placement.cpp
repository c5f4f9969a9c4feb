/*
 * Plain rectangle arithmetic that touches no window: one function tests a place, the other
 * computes a replacement.
 */
#include "main/popup_placement.h"

#include <algorithm>
#include <cstdint>

namespace shell {
namespace {
// Sums wrap like the 32-bit integers the window system uses, without undefined behaviour.
std::int32_t add(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
std::int32_t sub(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
}  // namespace

bool on_screen(const platform::Rect& w, const std::vector<platform::Rect>& monitors) {
  for (const auto& m : monitors) {
    // Right edge of the overlap minus its left edge, negative across a gap: a monitor spanning 0
    // to 1920 and a window at x 1900, 300 wide, give 1920 - 1900 = 20, under 64.
    const std::int32_t across = sub(std::min(add(m.x, m.width), add(w.x, w.width)), std::max(m.x, w.x));
    const std::int32_t down = sub(std::min(add(m.y, m.height), add(w.y, w.height)), std::max(m.y, w.y));
    if (across >= 64 && down >= 32) return true;
  }
  return false;
}

platform::Rect fit_and_centre(const platform::Rect& w, const platform::Rect& m) {
  const int width = std::min(w.width, m.width);
  const int height = std::min(w.height, m.height);
  // The monitor's origin counts: width 800 on a 1280-wide monitor at x 1920 lands at 2160.
  return platform::Rect{m.x + (m.width - width) / 2, m.y + (m.height - height) / 2, width, height};
}

}  // namespace shell
