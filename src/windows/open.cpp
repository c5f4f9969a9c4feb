/*
 * Checks a request for an app window, opens the window and follows it until it is destroyed.
 * open_refusal changes nothing; open_app_window relies on it having passed, then takes a number,
 * grants the paths, picks the place and builds. From then on the window's events reach
 * on_app_window_event, which keeps the place in Suite under the app's name, so windows of one app
 * share a place, and tells the hub.
 */
#include "windows/open.h"

#include <algorithm>


#include "config/names.h"
#include "platform/json.h"
#include "protocol/site_path.h"
#include "shell/shell_window.h"
#include "windows/hub.h"
#include "windows/labels.h"
#include "windows/notices.h"

namespace windows {
namespace {
// The X11 protocol's largest window side; larger remembered sizes cannot be asked for.
constexpr std::uint32_t kMaxSide = 32767;

// Brings a side into minimum to kMaxSide, so the cast to int cannot overflow: with a minimum of
// 960, 500 gives 960 and 40000 gives 32767. The minimum must lie between 0 and kMaxSide, since
// std::clamp needs ordered bounds.
int side(std::uint32_t remembered, int minimum) {
  return static_cast<int>(std::clamp<std::uint32_t>(remembered, static_cast<std::uint32_t>(minimum), kMaxSide));
}
}  // namespace

std::optional<platform::Error> open_refusal(const Suite& suite, std::string_view caller, const OpenArgs& args,
                                            const files::Grants& grants) {
  using platform::Error;
  if (!suite.on()) return off_suite();
  if (caller != config::kMainLabel) return Error{"not_allowed", "only the hub opens windows"};
  if (!valid_app_name(args.app)) return Error{"unknown app"};
  // Runs after the name check, so the name holds just a-z and 0-9 and cannot add a "/" or ".." to
  // the path.
  if (!protocol::resolve_site_path(suite.root(), "/apps/" + args.app + "/index.html"))
    return Error{"unknown app " + args.app};
  if (!valid_search(args.search)) return Error{"bad search"};
  // One path without a grant refuses the whole request, and the error names that path.
  for (const auto& p : args.paths)
    if (!grants.is_allowed(p)) return Error{"not_allowed", p};
  return std::nullopt;
}

AppWindowSettings app_window_settings(const std::optional<Place>& place) {
  if (!place) return {std::nullopt, {1440, 900}, true};
  return {platform::PhysicalPosition{place->x, place->y},
          {side(place->w, shell::kMinWidth), side(place->h, shell::kMinHeight)},
          place->maximized};
}

std::string id_json(std::string_view label) { return "{\"id\":" + platform::quote_json(label) + "}"; }

// Gives nothing when the position or inner size is unknown; the event handler then leaves the
// stored place as it was.
std::optional<Place> capture_place(const platform::Window& window) {
  return place_from(window.is_maximized(), window.outer_position(), window.inner_size(), window.scale_factor());
}

platform::Result<std::string> open_app_window(platform::App& app, Suite& suite, files::Grants& grants,
                                              platform::Window* caller, const OpenArgs& args) {
  // The label is needed before the build, so the number is taken first and a failed build does not
  // hand it back.
  const std::string label = app_label(args.app, suite.take_number());
  auto launch = app.state<files::Launch>();
  if (!args.paths.empty()) {
    // Before the window exists, so the paths wait for the page's first ask.
    for (const auto& p : args.paths) grants.grant_path(p);
    launch->set_window_paths(label, args.paths);
  }
  // The search is empty or brings its own "?", so it is appended as it is: "?a=1" gives
  // "apps/notes/index.html?a=1".
  const std::string url = protocol::start_url("apps/" + args.app + "/index.html" + args.search);
  const auto monitors = caller ? caller->monitors() : std::vector<platform::PhysicalRect>{};
  const AppWindowSettings settings = app_window_settings(place_on_screen(suite.place(args.app), monitors));

  auto builder = shell::build_shell_window(app, label, url, args.app);
  builder.inner_size(settings.inner.width, settings.inner.height).maximized(settings.maximized);
  if (settings.position) builder.position(*settings.position);
  auto built = builder.build();
  if (!built) return built.error();

  platform::Window* window = built.value();
  shell::enable_script_windows(window->webview());
  // The handler outlives this call, so it keeps its own copies of the name and label; app is held
  // by reference and must outlive the window.
  window->handlers().event = [&app, held = app.state<Suite>(), launch, app_name = args.app, label](
                                 platform::Window& w, const platform::WindowEvent& e) {
    on_app_window_event(app, *held, *launch, w, app_name, label, e);
  };
  notify_hub(app, "opened", label);
  return label;
}

void on_app_window_event(platform::App& app, Suite& suite, files::Launch& launch, platform::Window& window,
                         const std::string& app_name, const std::string& label, const platform::WindowEvent& event) {
  using platform::WindowEventKind;
  switch (event.kind) {
    case WindowEventKind::Moved:
    case WindowEventKind::Resized:
      if (auto place = capture_place(window)) suite.remember_place(app_name, *place);
      break;
    case WindowEventKind::CloseRequested:
      if (auto place = capture_place(window)) record_place(suite, app_name, *place);
      break;
    case WindowEventKind::Destroyed:
      // Uses the last place the suite holds, as the window can no longer be measured; a window
      // destroyed without a close request is thus recorded too.
      if (auto place = suite.place(app_name)) record_place(suite, app_name, *place);
      (void)launch.take_window_paths(label);
      notify_hub(app, "closed", label);
      break;
    case WindowEventKind::Focused:
      notify_hub(app, "focus", label);
      break;
    default:
      break;
  }
}

}  // namespace windows
