#pragma once
// What the hub page hears of app windows, and bringing a window to the front.
#include <optional>
#include <string>
#include <string_view>

namespace platform {
class App;
class Window;
}  // namespace platform

namespace windows {

// {"id":LABEL,"type":TYPE}, compact, id before type.
std::string notice_json(std::string_view type, std::string_view label);
// The guarded call of the hub page's windows hook with the notice.
std::string notice_script(std::string_view type, std::string_view label);

// Sends the notice ("opened", "closed" or "focus") to the page of `main`; nothing when there is
// no `main` or its page has no hook.
void notify_hub(platform::App& app, std::string_view type, std::string_view label);

// Un-minimizes, shows and focuses the window; nullopt, or the failure's text.
std::optional<std::string> bring_to_front(platform::Window& window);

}  // namespace windows
