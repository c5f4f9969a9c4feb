#include "main/run_shell.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "config/app_context.h"
#include "config/names.h"
#include "main/dispatcher.h"
#include "main/second_launch.h"
#include "main/setup.h"
#include "main/window_watch.h"
#include "platform/dialogs.h"
#include "platform/opener.h"
#include "platform/single_instance.h"
#include "platform/thread.h"
#include "platform/window_state.h"
#include "protocol/site_path.h"
#include "protocol/site_scheme.h"

namespace shell {
namespace {

// The usual desktop soft limit of 1,024 descriptors is far below what the system allows a
// process: the shell takes all it may, for pages' files and the control server's connections.
void raise_descriptor_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  (void)::setrlimit(RLIMIT_NOFILE, &limit);  // the limit stays as it was when this fails
}

}  // namespace

void run_shell(int argc, char** argv) {
  raise_descriptor_limit();
  platform::AppDescription d;
  d.plugins.push_back(std::make_unique<platform::SingleInstancePlugin>(handle_second_launch));
  d.plugins.push_back(
      std::make_unique<platform::WindowStatePlugin>(".window-state.json", platform::state_flags::kAll, is_main_label));
  d.plugins.push_back(std::make_unique<platform::OpenerPlugin>());
  d.plugins.push_back(std::make_unique<platform::DialogPlugin>());
  d.schemes.emplace_back(protocol::kSiteScheme, protocol::spawn_site_request);
  d.invoke = dispatch_command;
  d.ipc = {std::string(protocol::kSiteScheme), config::kInvokeName, takes_body_into_file};
  d.setup = setup_shell;

  platform::AppContext context;
  if (auto started =
          platform::run_on_thread("set-up", 8 * 1024 * 1024, [&context] { context = config::generated_context(); });
      !started) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", started.error().message.c_str());
    std::exit(1);
  }

  platform::Error error = platform::App::run(std::move(d), std::move(context), argc, argv);
  if (error.message.starts_with(platform::kNoDisplay))
    error.message += "; to run it without a desktop, use a virtual display, for example: xvfb-run -a orlith";
  std::fprintf(stderr, "Orlith desktop shell failed to start: %s\n", error.message.c_str());
  std::fflush(nullptr);
  _exit(1);  // threads of the plugins may still hold the application
}

}  // namespace shell
