/*
 * Delivers the other launch's files on the calling thread, then has `main` raised.
 */
#include "main/second_launch.h"

#include "files/launch.h"
#include "main/setup.h"
#include "platform/main_thread.h"
#include "platform/window.h"

namespace shell {

void handle_second_launch(platform::App& app, std::vector<std::string> args, std::string cwd) {
  if (!args.empty()) args.erase(args.begin());  // the other launch's program name
  // Relative names resolve against the other launch's folder, not this process's.
  files::deliver_launch_files(*app.state<files::Launch>(), app, launch_files(cwd, args));
  // Windows are for the main thread only.
  platform::run_or_post([&app] {
    if (auto* main = main_window(app)) {
      main->unminimize();
      main->focus();
    }
  });
}

}  // namespace shell
