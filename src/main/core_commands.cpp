/*
 * Answers two page commands for the window that the call came from, identified by the caller's
 * label. One reports a record built from the configuration, that label and the app's version; the
 * other changes the window's mode.
 */
#include "main/core_commands.h"

#include "platform/app.h"
#include "platform/window.h"

namespace shell {

nlohmann::json shell_info(const ShellConfig& cfg, const std::string& window_label, const std::string& shell_version) {
  // nlohmann::json keeps object members sorted by name.
  return {{"app", cfg.app},     {"name", cfg.name},       {"platform", "linux"},     {"shell", shell_version},
          {"suite", cfg.suite}, {"version", cfg.version}, {"windowId", window_label}};
}

void ox_info(const platform::IpcResponder& reply, platform::App& app, platform::Caller caller, const ShellConfig& cfg) {
  reply.json(shell_info(cfg, caller.label, app.context().version));
}

void ox_set_fullscreen(const platform::IpcResponder& reply, platform::Arg<"on", bool> on, platform::App& app,
                       platform::Caller caller) {
  // A window that is gone or already in the wanted mode is left alone; the page still gets its
  // null reply.
  if (auto* window = app.window(caller.label); window && window->is_fullscreen() != *on) window->set_fullscreen(*on);
  reply.json(nullptr);
}

}  // namespace shell
