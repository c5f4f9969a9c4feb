#pragma once
// The answer of ox_windows_list.
#include <string>
#include <vector>

namespace windows {

struct WindowInfo {
  std::string id, app, title;
  bool focused = false;
};

// Sorted `main` first, then by label byte by byte (a stable sort), written compact as
// [{"id":..,"app":..,"title":..,"focused":..},...].
std::string window_list_json(std::vector<WindowInfo> windows);

}  // namespace windows
