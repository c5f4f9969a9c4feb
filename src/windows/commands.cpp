#include "windows/commands.h"

#include "files/grants.h"
#include "platform/app.h"
#include "platform/args.h"
#include "platform/window.h"
#include "windows/labels.h"
#include "windows/notices.h"
#include "windows/open.h"
#include "windows/suite.h"
#include "windows/window_list.h"

namespace windows {
namespace {
constexpr const char* kOff = "off: not the suite";

void answer(platform::IpcCall& call, const std::optional<std::string>& failure) {
  if (failure)
    call.responder.error(*failure);
  else
    call.responder.json(nullptr);
}
}  // namespace

void ox_windows_open(platform::IpcCall& call) {
  auto args = platform::args::required(call, "args", OpenArgs::read);
  if (!args) return call.responder.error(args.error());
  platform::App& app = *call.app;
  auto suite = app.state<Suite>();
  auto grants = app.state<files::Grants>();
  if (auto refusal = open_refusal(*suite, call.window_label, args.value(), *grants))
    return call.responder.error(*refusal);
  auto opened = open_app_window(app, *suite, *grants, app.window(call.window_label), args.value());
  if (!opened) return call.responder.error(opened.error());
  call.responder.json_text(id_json(opened.value()));
}

void ox_windows_list(platform::IpcCall& call) {
  if (!call.app->state<Suite>()->on()) return call.responder.error(kOff);
  std::vector<WindowInfo> list;
  for (platform::Window* w : call.app->windows())
    if (auto app = app_of_label(w->label())) list.push_back({w->label(), *app, w->title(), w->is_focused()});
  call.responder.json_text(window_list_json(std::move(list)));
}

void ox_windows_focus(platform::IpcCall& call) {
  auto id = platform::args::required(call, "id", platform::args::to_string);
  if (!id) return call.responder.error(id.error());
  if (!call.app->state<Suite>()->on()) return call.responder.error(kOff);
  platform::Window* window = app_of_label(id.value()) ? call.app->window(id.value()) : nullptr;
  if (!window) return call.responder.error("unknown window");
  answer(call, bring_to_front(*window));
}

void ox_windows_focus_hub(platform::IpcCall& call) {
  if (!call.app->state<Suite>()->on()) return call.responder.error(kOff);
  platform::Window* hub = call.app->window("main");
  if (!hub) return call.responder.error("no hub");
  answer(call, bring_to_front(*hub));
}

}  // namespace windows
