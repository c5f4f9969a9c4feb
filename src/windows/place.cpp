#include "windows/place.h"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "platform/args.h"
#include "platform/json.h"

namespace windows {
namespace {

using nlohmann::json;

// The integers of a place; the failure's text is never shown, a place that fails empties the table.
template <class T>
platform::Result<T> to_integer(const json& v) {
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return static_cast<T>(u);
  } else if (v.is_number_integer()) {
    const auto i = v.get<std::int64_t>();
    if (i >= static_cast<std::int64_t>(std::numeric_limits<T>::min()) &&
        i <= static_cast<std::int64_t>(std::numeric_limits<T>::max()))
      return static_cast<T>(i);
  }
  return platform::Error{"not an integer in range"};
}

// An object of the five members (others skipped) or the array [x, y, w, h, maximized].
std::optional<Place> place_of(const json& v) {
  namespace args = platform::args;
  static constexpr args::Member<Place> kMembers[] = {
      args::member<&Place::x, to_integer<std::int32_t>>("x", args::kRequired),
      args::member<&Place::y, to_integer<std::int32_t>>("y", args::kRequired),
      args::member<&Place::w, to_integer<std::uint32_t>>("w", args::kRequired),
      args::member<&Place::h, to_integer<std::uint32_t>>("h", args::kRequired),
      args::member<&Place::maximized, args::to_bool>("maximized", args::kRequired),
  };
  auto place = args::read_struct(v, "Place", kMembers);
  if (!place) return std::nullopt;
  return place.value();
}

// 1001 physical pixels at scale 2 give 500.5, cut to 500. Both bounds are tested before the cast,
// since converting an out-of-range double to an integer is undefined.
std::uint32_t logical(std::uint32_t physical, double scale) {
  const double v = std::trunc(static_cast<double>(physical) / scale);
  if (!(v > 0)) return 0;  // NaN included
  if (v >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

}  // namespace

std::optional<Place> place_on_screen(const std::optional<Place>& place,
                                     const std::vector<platform::PhysicalRect>& monitors) {
  if (!place) return std::nullopt;
  const platform::PhysicalRect r{place->x, place->y, static_cast<std::int32_t>(place->w),
                                 static_cast<std::int32_t>(place->h)};
  if (!platform::on_screen(r, monitors)) return std::nullopt;
  return place;
}

std::optional<Place> place_from(bool maximized, std::optional<platform::PhysicalPosition> position,
                                std::optional<platform::PhysicalSize> inner, std::optional<double> scale) {
  if (!position || !inner) return std::nullopt;
  // A missing, zero, negative or NaN scale counts as 1, so the division never meets a zero.
  const double s = scale && *scale > 0 ? *scale : 1.0;
  return Place{position->x, position->y, logical(inner->width, s), logical(inner->height, s), maximized};
}

PlaceTable parse_places_json(std::string_view bytes) {
  // An app named twice: the later place stands, but the earlier must be a place too (any fault
  // anywhere empties the table). A member twice inside one place is a fault; inside a member
  // that a place skips, it does not matter.
  const platform::JsonRules<json> rules{128, [](std::size_t depth, std::string_view, const json& earlier) {
                                          return depth == 1 ? place_of(earlier).has_value() : depth > 2;
                                        }};
  const auto doc = platform::parse_json(bytes, rules);
  if (!doc || !doc->is_object()) return {};
  PlaceTable table;
  for (const auto& [app, value] : doc->items()) {
    auto place = place_of(value);
    if (!place) return {};
    table[app] = *place;
  }
  return table;
}

std::string places_json(const PlaceTable& places) {
  std::string out = "{";
  bool first = true;
  for (const auto& [app, p] : places) {
    if (!std::exchange(first, false)) out += ',';
    out += platform::quote_json(app);
    out += ":{\"x\":" + std::to_string(p.x) + ",\"y\":" + std::to_string(p.y) + ",\"w\":" + std::to_string(p.w) +
           ",\"h\":" + std::to_string(p.h) + ",\"maximized\":" + (p.maximized ? "true" : "false") + "}";
  }
  return out + "}";
}

}  // namespace windows
