#pragma once
// The common builder of the windows that show the app site, and their webview handlers.
#include <string>

#include "platform/app.h"
#include "platform/window.h"

namespace shell {

inline constexpr int kMinWidth = 960, kMinHeight = 600;

// A builder with the label, address, title, the flags and bridge scripts (main frame only, in
// that order), the handlers and the minimum size; the caller adds size and state and builds.
platform::WindowBuilder build_shell_window(platform::App& app, std::string label, std::string url, std::string title);

// Keeps a page on the app site; any other address goes to the system browser.
bool handle_navigation(platform::Window& window, const std::string& uri);
// Builds a popup for an address of the site, or sends the address to the system browser.
platform::Window* handle_new_window(platform::Window& opener, const std::string& uri, const std::string& title);
void handle_title_changed(platform::Window& window, const std::string& title);
// Lets scripts open windows without a user gesture.
void enable_script_windows(WebKitWebView* view);

}  // namespace shell
