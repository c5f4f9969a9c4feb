#pragma once
// Opening app windows of the suite: the checks of ox_windows_open, the settings of an app window
// and the handler that keeps the app's place up to date and tells the hub.
#include <optional>
#include <string>
#include <string_view>

#include "files/grants.h"
#include "files/launch.h"
#include "platform/window.h"
#include "windows/open_args.h"
#include "windows/place.h"
#include "windows/suite.h"

namespace windows {

// The first failed check, in order: suite mode, the caller is `main`, the app name, its page
// under the root, the search text, every path granted. Nothing when all pass.
std::optional<platform::Error> open_refusal(const Suite& suite, std::string_view caller, const OpenArgs& args,
                                            const files::Grants& grants);

// Where and how large an app window opens: at its place when it has one on a screen (at least
// 960 by 600), else 1440 by 900 maximized where the window system puts it.
struct AppWindowSettings {
  std::optional<platform::PhysicalPosition> position;
  platform::LogicalSize inner;
  bool maximized = true;
  bool operator==(const AppWindowSettings&) const = default;
};
AppWindowSettings app_window_settings(const std::optional<Place>& on_screen_place);

// {"id":LABEL}
std::string id_json(std::string_view label);

std::optional<Place> capture_place(const platform::Window& window);

// Opens the window after the checks passed; its label, or the build failure's text.
platform::Result<std::string> open_app_window(platform::App& app, Suite& suite, files::Grants& grants,
                                              platform::Window* caller, const OpenArgs& args);

void on_app_window_event(platform::App& app, Suite& suite, files::Launch& launch, platform::Window& window,
                         const std::string& app_name, const std::string& label, const platform::WindowEvent& event);

}  // namespace windows
