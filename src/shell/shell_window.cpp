/*
 * Builds the shell's windows and decides where each address opens. An address that
 * navigation_allowed accepts stays in the shell, in the same window or in a new popup; one it
 * refuses goes to the system browser, and the page's request is turned down. build_shell_window
 * wires these handlers into a window, and a popup is checked against the monitors once it is
 * shown.
 */
#include "shell/shell_window.h"

#include <atomic>

#include "assets/assets.h"
#include "config/names.h"
#include "files/download.h"
#include "platform/opener.h"
#include "protocol/site_path.h"
#include "shell/popup_placement.h"
#include "shell/shell_config.h"

namespace shell {
namespace {

// Makes each popup's label distinct; relaxed order is enough because no other data depends on the
// number.
std::atomic<std::uint32_t> popup_counter{0};

void open_in_browser(platform::App& app, const std::string& uri) {
  if (auto* opener = app.plugin<platform::OpenerPlugin>()) (void)opener->open_url(uri);  // failure ignored
}

// A popup placed where its page asked is moved back onto a screen when it landed off every one.
void keep_on_screen(platform::Window& popup) {
  auto rect = popup.outer_rect();
  if (!rect) return;
  if (platform::on_screen(*rect, popup.monitors())) return;
  std::optional<platform::PhysicalRect> monitor;
  // The main window's monitor is preferred, so a lost popup reappears where the user is working;
  // the primary monitor is the fallback.
  if (auto* main = popup.app().window(config::kMainLabel)) monitor = main->current_monitor();
  if (!monitor) monitor = popup.primary_monitor();
  if (!monitor) return;
  const platform::PhysicalRect placed = fit_and_centre(*rect, *monitor);
  popup.set_outer_size({static_cast<std::uint32_t>(placed.width), static_cast<std::uint32_t>(placed.height)});
  popup.set_outer_position({placed.x, placed.y});
}

}  // namespace

// WebKit's navigation decisions do not tell a frame from the page. The window's frame policy
// (protocol::frame_policy) has the engine refuse a frame's outside address before any decision,
// so an address refused here always comes from the page itself.
bool handle_navigation(platform::Window& window, const std::string& uri) {
  if (protocol::navigation_allowed(uri)) return true;
  open_in_browser(window.app(), uri);
  return false;
}

platform::Window* handle_new_window(platform::Window& opener, const std::string& uri, const std::string& title) {
  platform::App& app = opener.app();
  if (!protocol::navigation_allowed(uri)) {
    open_in_browser(app, uri);
    return nullptr;
  }
  const std::uint32_t n = popup_counter.fetch_add(1, std::memory_order_relaxed);
  platform::WindowHandlers h;
  h.title_changed = handle_title_changed;
  h.download = files::handle_download;
  h.shown = keep_on_screen;
  // WebKit requires the view made for a page's new window to be related to the view that asked for
  // it.
  auto built = platform::WindowBuilder(app, "popup-" + std::to_string(n), uri)
                   .title(title)
                   .related_to(opener.webview())
                   .handlers(std::move(h))
                   .build();
  return built ? built.value() : nullptr;
}

void handle_title_changed(platform::Window& window, const std::string& title) {
  // A page without a title leaves the window's present one in place.
  if (!title.empty()) window.set_title(title);
}

void enable_script_windows(WebKitWebView* view) {
  if (WebKitSettings* settings = view ? webkit_web_view_get_settings(view) : nullptr)
    webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
}

platform::WindowBuilder build_shell_window(platform::App& app, std::string label, std::string url, std::string title) {
  platform::WindowHandlers h;
  // The closure keeps its own copy of title, as it runs after this function has returned and the
  // parameter is moved into the builder below.
  h.new_window = [title](platform::Window& opener, const std::string& uri) {
    return handle_new_window(opener, uri, title);
  };
  h.download = files::handle_download;
  h.title_changed = handle_title_changed;
  h.navigation = handle_navigation;
  platform::WindowBuilder builder(app, std::move(label), std::move(url));
  // The ShellFlags state must be registered with the app before this call. Its script goes in
  // ahead of the bridge script.
  builder.title(std::move(title))
      .init_script(app.state<ShellFlags>()->script)
      .init_script(std::string(orlith::assets::bridge_js))
      .handlers(std::move(h))
      .content_policy(protocol::frame_policy())
      .min_inner_size(kMinWidth, kMinHeight);
  return builder;
}

}  // namespace shell
