#include "account/account.h"
#include "account/commands.h"
#include "assets/assets.h"
#include "config/names.h"
#include "platform/app.h"
#include "platform/window.h"
#include "protocol/site_path.h"
#include "shell/shell_config.h"

namespace account {

void ox_account_window(const platform::IpcResponder& reply, platform::App& app, Account& acct,
                       shell::ShellFlags& flags) {
  if (!acct.enabled()) return reply.error(sign_in_off());
  // Only one sign-in window ever exists: a second call brings it forward.
  if (auto* open = app.window(config::kAccountLabel)) {
    open->unminimize();
    open->focus();
    return reply.json(nullptr);
  }
  // The shell's own page with the two page scripts, and none of the app windows' handlers.
  auto built = platform::WindowBuilder(app, config::kAccountLabel, protocol::start_url(".shell/account.html"))
                   .title("Sign in to " + acct.host())
                   .init_script(flags.script)
                   .init_script(std::string(orlith::assets::bridge_js))
                   .inner_size(460, 520)
                   .resizable(false)
                   .centered()
                   .parent(app.window(config::kMainLabel))
                   .build();
  if (!built) return reply.error(built.error());
  reply.json(nullptr);
}

}  // namespace account
