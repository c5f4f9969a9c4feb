#include "main/core_commands.h"

#include "platform/app.h"
#include "platform/args.h"
#include "platform/window.h"

namespace shell {

nlohmann::json shell_info(const ShellConfig& cfg, const std::string& window_label, const std::string& shell_version) {
  // nlohmann::json keeps object members sorted by name.
  return {{"app", cfg.app},     {"name", cfg.name},       {"platform", "linux"},     {"shell", shell_version},
          {"suite", cfg.suite}, {"version", cfg.version}, {"windowId", window_label}};
}

void ox_info(platform::IpcCall& call) {
  auto cfg = call.app->state<ShellConfig>();
  call.responder.json(shell_info(*cfg, call.window_label, call.app->context().version));
}

void ox_set_fullscreen(platform::IpcCall& call) {
  auto on = platform::args::required(call, "on", platform::args::to_bool);
  if (!on) return call.responder.error(on.error());
  if (auto* window = call.app->window(call.window_label); window && window->is_fullscreen() != on.value())
    window->set_fullscreen(on.value());
  call.responder.json(nullptr);
}

}  // namespace shell
