/*
 * Tells the hub page about app windows and raises windows. A notice is built as JSON, wrapped in a
 * hook call and pushed to `main`, with type and label both quoted on the way.
 */
#include "windows/notices.h"

#include "config/names.h"
#include "platform/app.h"
#include "platform/json.h"
#include "platform/push.h"
#include "platform/window.h"

namespace windows {

std::string notice_json(std::string_view type, std::string_view label) {
  return "{\"id\":" + platform::quote_json(label) + ",\"type\":" + platform::quote_json(type) + "}";
}

std::string notice_script(std::string_view type, std::string_view label) {
  return platform::hook_call(config::kWindowsHook, notice_json(type, label));
}

void notify_hub(platform::App& app, std::string_view type, std::string_view label) {
  platform::push_to_window(app, config::kMainLabel, notice_script(type, label));
}

std::optional<std::string> bring_to_front(platform::Window& window) {
  // A destroyed window is the one failure reported; the three calls below are not checked.
  if (window.is_destroyed()) return "the window is gone";
  window.unminimize();
  window.show();
  window.focus();
  return std::nullopt;
}

}  // namespace windows
