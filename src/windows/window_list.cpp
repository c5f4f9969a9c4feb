/*
 * Sorts its own copy of the windows and writes it as JSON text by hand, with each string escaped
 * by quoted().
 */
#include "windows/window_list.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace windows {
namespace {
// A title that is not valid UTF-8 gets replacement characters instead of making dump() throw.
std::string quoted(const std::string& s) {
  return nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
}  // namespace

std::string window_list_json(std::vector<WindowInfo> windows) {
  // std::string compares as unsigned bytes, so "app-draw-10" comes before "app-draw-2".
  std::stable_sort(windows.begin(), windows.end(), [](const WindowInfo& a, const WindowInfo& b) {
    const bool a_other = a.id != "main", b_other = b.id != "main";
    // Reached with a difference only when exactly one of the two is `main`; that one goes first.
    if (a_other != b_other) return !a_other;
    return a.id < b.id;
  });
  std::string out = "[";
  for (size_t i = 0; i < windows.size(); ++i) {
    const auto& w = windows[i];
    if (i) out += ',';
    out += "{\"id\":" + quoted(w.id) + ",\"app\":" + quoted(w.app) + ",\"title\":" + quoted(w.title) +
           ",\"focused\":" + (w.focused ? "true" : "false") + "}";
  }
  return out + "]";
}

}  // namespace windows
