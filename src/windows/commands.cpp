/*
 * Answers the page commands of the suite's windows. Each handler first refuses outside suite mode,
 * then works on the app's live windows and replies once. Opening goes through open_refusal before
 * open_app_window changes anything; listing and focusing know an app window by its label alone,
 * through app_of_label.
 */
#include "windows/commands.h"

#include "config/names.h"
#include "files/grants.h"
#include "platform/app.h"
#include "platform/window.h"
#include "windows/hub.h"
#include "windows/labels.h"
#include "windows/notices.h"
#include "windows/open.h"
#include "windows/suite.h"
#include "windows/window_list.h"

namespace windows {
namespace {

using platform::App;
using platform::IpcResponder;

// The optional holds the failure's text, so nullopt is success and answers null.
void answer(const IpcResponder& reply, const std::optional<std::string>& failure) {
  if (failure)
    reply.error(*failure);
  else
    reply.json(nullptr);
}

}  // namespace

void ox_windows_open(const IpcResponder& reply, platform::Arg<"args", OpenArgs> args, App& app, platform::Caller caller,
                     Suite& suite, files::Grants& grants) {
  if (auto refusal = open_refusal(suite, caller.label, *args, grants)) return reply.error(*refusal);
  auto opened = open_app_window(app, suite, grants, app.window(caller.label), *args);
  if (!opened) return reply.error(opened.error());
  reply.json_text(id_json(opened.value()));
}

void ox_windows_list(const IpcResponder& reply, App& app, Suite& suite) {
  if (!suite.on()) return reply.error(off_suite());
  std::vector<WindowInfo> list;
  // A window labelled "app-notes-3" is listed under the app "notes" and `main` under the hub app;
  // windows with other labels are left out.
  for (platform::Window* w : app.windows())
    if (auto name = app_of_label(w->label())) list.push_back({w->label(), *name, w->title(), w->is_focused()});
  reply.json_text(window_list_json(std::move(list)));
}

void ox_windows_focus(const IpcResponder& reply, platform::Arg<"id", std::string> id, App& app, Suite& suite) {
  if (!suite.on()) return reply.error(off_suite());
  // The label is parsed before the lookup, so a window outside the suite gets the same "unknown
  // window" as an id that does not exist.
  platform::Window* window = app_of_label(*id) ? app.window(*id) : nullptr;
  if (!window) return reply.error("unknown window");
  answer(reply, bring_to_front(*window));
}

void ox_windows_focus_hub(const IpcResponder& reply, App& app, Suite& suite) {
  if (!suite.on()) return reply.error(off_suite());
  platform::Window* hub = app.window(config::kMainLabel);
  if (!hub) return reply.error("no hub");
  answer(reply, bring_to_front(*hub));
}

}  // namespace windows
