/*
 * Tests whether a rectangle overlaps a single monitor by enough to count as visible, with sums
 * that wrap instead of overflowing.
 */
#include "platform/geometry.h"

#include <algorithm>

namespace platform {
namespace {
// Sums wrap like 32-bit integers, without undefined behaviour.
std::int32_t add(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
std::int32_t sub(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
}  // namespace

bool on_screen(const PhysicalRect& r, const std::vector<PhysicalRect>& monitors) {
  for (const auto& m : monitors) {
    // Negative when the two lie apart. A monitor spanning 0 to 1920 and a window from 1900 to 2700
    // share 20, under 64.
    const std::int32_t across = sub(std::min(add(m.x, m.width), add(r.x, r.width)), std::max(m.x, r.x));
    const std::int32_t down = sub(std::min(add(m.y, m.height), add(r.y, r.height)), std::max(m.y, r.y));
    if (across >= kOnScreenAcross && down >= kOnScreenDown) return true;
  }
  return false;
}

}  // namespace platform
