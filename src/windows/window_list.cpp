/*
 * Turns a list of windows into JSON text by sorting its own copy and appending one object per
 * window.
 */
#include "windows/window_list.h"

#include <algorithm>

#include "config/names.h"
#include "platform/json.h"

namespace windows {

std::string window_list_json(std::vector<WindowInfo> windows) {
  // std::string compares as unsigned bytes, so "app-draw-10" comes before "app-draw-2".
  std::stable_sort(windows.begin(), windows.end(), [](const WindowInfo& a, const WindowInfo& b) {
    // Decides only when exactly one of the two is main: its flag is false, so it sorts first.
    const bool a_other = a.id != config::kMainLabel, b_other = b.id != config::kMainLabel;
    if (a_other != b_other) return !a_other;
    return a.id < b.id;
  });
  std::string out = "[";
  for (size_t i = 0; i < windows.size(); ++i) {
    const auto& w = windows[i];
    // No comma before the first object, so an empty list gives [].
    if (i) out += ',';
    out += "{\"id\":" + platform::quote_json(w.id) + ",\"app\":" + platform::quote_json(w.app) +
           ",\"title\":" + platform::quote_json(w.title) + ",\"focused\":" + (w.focused ? "true" : "false") + "}";
  }
  return out + "]";
}

}  // namespace windows
