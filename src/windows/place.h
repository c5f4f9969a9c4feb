#pragma once
// The remembered place of a suite app, its on-screen test and the file places.json.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/geometry.h"

namespace windows {

// x, y: the outer frame's top-left corner in physical pixels; w, h: the inner size in logical
// pixels.
struct Place {
  std::int32_t x = 0, y = 0;
  std::uint32_t w = 0, h = 0;
  bool maximized = false;
  bool operator==(const Place&) const = default;
};

using PlaceTable = std::unordered_map<std::string, Place>;

// The place when its rectangle (w and h taken as they are, as signed 32-bit) is on a screen by
// platform::on_screen; nothing otherwise, and nothing for no place.
std::optional<Place> place_on_screen(const std::optional<Place>& place,
                                     const std::vector<platform::PhysicalRect>& monitors);

// The place of a window from what can be read of it: maximized (false when unknown), the outer
// position and inner size in physical pixels and the scale factor (1 when unknown). w and h are
// the inner size divided by the scale, kept within 0 to 4294967295 and truncated.
std::optional<Place> place_from(bool maximized, std::optional<platform::PhysicalPosition> position,
                                std::optional<platform::PhysicalSize> inner, std::optional<double> scale);

// places.json: an object of app name to {"x","y","w","h","maximized"} or to [x, y, w, h,
// maximized]. Anything wrong anywhere (a member given twice in a place, a number out of range,
// another shape, trailing text) gives an empty table; an app named twice keeps its later value.
PlaceTable parse_places_json(std::string_view bytes);
// The compact form written to the file, apps in no particular order.
std::string places_json(const PlaceTable& places);

}  // namespace windows
