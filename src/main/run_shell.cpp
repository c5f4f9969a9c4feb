#include "main/run_shell.h"

#include <unistd.h>
#include <cstdio>
#include <cstdlib>

#include "config/app_context.h"
#include "main/dispatcher.h"
#include "main/second_launch.h"
#include "main/setup.h"
#include "main/window_watch.h"
#include "platform/dialogs.h"
#include "platform/opener.h"
#include "platform/single_instance.h"
#include "platform/thread.h"
#include "platform/update/updater.h"
#include "platform/window_state.h"
#include "protocol/site_scheme.h"

namespace shell {

void run_shell(int argc, char** argv) {
  platform::AppDescription d;
  d.plugins.push_back(std::make_unique<platform::SingleInstancePlugin>(handle_second_launch));
  d.plugins.push_back(
      std::make_unique<platform::WindowStatePlugin>(".window-state.json", platform::state_flags::kAll, is_main_label));
  d.plugins.push_back(std::make_unique<platform::OpenerPlugin>());
  d.plugins.push_back(std::make_unique<platform::DialogPlugin>());
  d.plugins.push_back(std::make_unique<platform::UpdaterPlugin>());
  d.schemes.emplace_back(protocol::kScheme, protocol::spawn_site_request);
  d.invoke = dispatch_command;
  d.ipc = {protocol::kScheme, "__oxInvoke"};  // the bridge script calls window.__oxInvoke
  d.setup = setup_shell;

  platform::AppContext context;
  if (auto started = platform::run_on_thread(8 * 1024 * 1024, [&context] { context = config::generated_context(); });
      !started) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", started.error().c_str());
    std::exit(1);
  }

  platform::Error error = platform::App::run(std::move(d), std::move(context), argc, argv);
  std::fprintf(stderr, "Orlith desktop shell failed to start: %s\n", error.text.c_str());
  std::fflush(nullptr);
  _exit(1);  // threads of the plugins may still hold the application
}

}  // namespace shell
