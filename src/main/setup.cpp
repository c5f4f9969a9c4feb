#include "main/setup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "account/account.h"
#include "config/names.h"
#include "control/control.h"
#include "files/grants.h"
#include "files/launch.h"
#include "main/window_watch.h"
#include "platform/window_state.h"
#include "protocol/site.h"
#include "protocol/site_path.h"
#include "shell/shell_config.h"
#include "shell/shell_window.h"
#include "updates/check.h"
#include "updates/updates.h"
#include "windows/suite.h"

namespace shell {
namespace {

std::optional<std::filesystem::path> data_file(platform::App& app, const char* name) {
  auto dir = app.data_dir();
  if (!dir) return std::nullopt;
  return *dir / name;
}

bool is_regular_file(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A line on standard error for whoever started the shell, naming what was wrong at the start.
// Control characters (of a path, say) show as '?', so that it stays one line.
void tell(std::string text) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  std::fprintf(stderr, "orlith: %s\n", text.c_str());
}

}  // namespace

std::string working_folder() {
  std::string buf(4096, '\0');
  while (!::getcwd(buf.data(), buf.size())) {
    if (errno != ERANGE) return "";
    buf.resize(buf.size() * 2);
  }
  buf.resize(std::char_traits<char>::length(buf.c_str()));
  return buf;
}

std::vector<std::string> launch_files(const std::string& cwd, const std::vector<std::string>& args) {
  std::vector<std::string> out;
  for (const auto& arg : args) {
    if (arg.starts_with("-")) continue;  // the shell has no options
    std::string path;
    if (arg.starts_with("/") || cwd.empty())
      path = arg;  // with no working folder a relative argument stays relative and is skipped below
    else
      path = cwd + (cwd.ends_with("/") ? "" : "/") + arg;
    if (!is_regular_file(path)) continue;
    if (!files::normalize_path(path)) continue;
    out.push_back(std::move(path));
  }
  return out;
}

platform::Window* main_window(platform::App& app) { return app.window(config::kMainLabel); }

platform::Status setup_shell(platform::App& app) {
  // 1-2. App root and shell.json beside it.
  const auto resources = app.resource_dir();
  const auto root = find_app_root(resources.value_or(std::filesystem::path()), std::getenv("ORLITH_DESKTOP_ROOT"));
  if (!is_regular_file((root / "index.html").string()))
    tell("no index.html in the app folder " + (root.empty() ? std::string("(an empty path)") : root.string()) +
         "; the window shows a not-found page");
  std::string problem;
  ShellConfig config = read_shell_config(root, &problem);
  if (!problem.empty()) tell(problem);

  // The shared states, in their fixed order.
  const auto places_file = data_file(app, "places.json");
  app.manage(std::make_shared<windows::Suite>(root, places_file, windows::read_places(places_file), config.suite));
  app.manage(std::make_shared<protocol::Site>(protocol::make_site(root, site_headers(config))));
  app.manage(std::make_shared<control::Control>());
  app.manage(std::make_shared<files::Grants>(data_file(app, "grants.json")));
  auto launch = std::make_shared<files::Launch>();
  app.manage(launch);
  app.manage(std::make_shared<ShellConfig>(config));
  app.manage(account::make_account(config.name.empty() ? app.context().product_name : config.name, config.account));
  app.manage(std::make_shared<ShellFlags>(make_shell_flags(config)));
  auto up = updates::make_updates(config.updates, data_file(app, "updates.json"));
  app.manage(up);

  // 12. The start-up update check, not waited for.
  if (updates::auto_enabled(*up)) updates::startup_update_check(app);

  // 13. Files named on the command line.
  const auto& argv = app.args();
  std::vector<std::string> args(argv.begin() + (argv.empty() ? 0 : 1), argv.end());
  files::deliver_launch_files(*launch, app, launch_files(working_folder(), args));

  // 14-15. The window `main`, maximized unless a saved state for it exists. A saved place that
  // lies on no monitor now (another screen layout) counts as none: the window must not open
  // where nobody can see it. A member "main" of another shape than a record is no saved state:
  // main then opens as on a first start, and the next save writes a sound record.
  auto* state_plugin = app.plugin<platform::WindowStatePlugin>();
  const bool maximized = !state_plugin || !state_plugin->has_saved_state(config::kMainLabel) ||
                         state_plugin->saved_off_screen(config::kMainLabel);
  const std::string title = config.name.empty() ? app.context().product_name : config.name;
  auto built = build_shell_window(app, config::kMainLabel, protocol::start_url("index.html"), title)
                   .inner_size(1440, 900)
                   .maximized(maximized)
                   .build();
  if (!built) return platform::Error{built.error()};

  // 16. Its listener and the script-windows setting.
  if (auto* main = main_window(app))
    main->handlers().event = [&app](platform::Window& w, const platform::WindowEvent& e) {
      watch_main_window(app, w, e);
    };
  if (auto* main = main_window(app)) enable_script_windows(main->webview());
  return platform::ok_status();
}

}  // namespace shell
