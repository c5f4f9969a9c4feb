#include "windows/place.h"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "platform/json.h"

namespace windows {
namespace {

using nlohmann::json;

template <class T>
std::optional<T> integer_of(const json& v) {
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return static_cast<T>(u);
  } else if (v.is_number_integer()) {
    const auto i = v.get<std::int64_t>();
    if (i >= static_cast<std::int64_t>(std::numeric_limits<T>::min()) &&
        i <= static_cast<std::int64_t>(std::numeric_limits<T>::max()))
      return static_cast<T>(i);
  }
  return std::nullopt;
}

std::optional<Place> place_of(const json& v) {
  const json *x = nullptr, *y = nullptr, *w = nullptr, *h = nullptr, *m = nullptr;
  if (v.is_array()) {
    if (v.size() != 5) return std::nullopt;
    x = &v[0], y = &v[1], w = &v[2], h = &v[3], m = &v[4];
  } else if (v.is_object()) {
    auto member = [&v](const char* k) -> const json* {
      auto it = v.find(k);
      return it == v.end() ? nullptr : &*it;
    };
    x = member("x"), y = member("y"), w = member("w"), h = member("h"), m = member("maximized");
    if (!x || !y || !w || !h || !m) return std::nullopt;
  } else {
    return std::nullopt;
  }
  const auto px = integer_of<std::int32_t>(*x), py = integer_of<std::int32_t>(*y);
  const auto pw = integer_of<std::uint32_t>(*w), ph = integer_of<std::uint32_t>(*h);
  if (!px || !py || !pw || !ph || !m->is_boolean()) return std::nullopt;
  return Place{*px, *py, *pw, *ph, m->get<bool>()};
}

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
    out += platform::compact_json(json(app));
    out += ":{\"x\":" + std::to_string(p.x) + ",\"y\":" + std::to_string(p.y) + ",\"w\":" + std::to_string(p.w) +
           ",\"h\":" + std::to_string(p.h) + ",\"maximized\":" + (p.maximized ? "true" : "false") + "}";
  }
  return out + "}";
}

}  // namespace windows
