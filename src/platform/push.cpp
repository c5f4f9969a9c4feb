#include "platform/push.h"

#include <webkit2/webkit2.h>

#include <memory>

#include "platform/app.h"
#include "platform/gobject.h"
#include "platform/guard.h"
#include "platform/main_thread.h"
#include "platform/window.h"

namespace platform {

std::string hook_call(std::string_view hook, std::string_view args) {
  std::string s;
  s.reserve(2 * hook.size() + args.size() + 20);
  s.append("window.").append(hook).append("&&window.").append(hook).append("(").append(args).append(")");
  return s;
}

void push_to_window(App& app, std::string label, std::string script) {
  run_or_post([&app, label = std::move(label), script = std::move(script)] {
    if (auto* w = app.window(label)) w->eval(script);
  });
}

namespace {

void evaluated(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::function<void()>> failed(static_cast<std::function<void()>*>(data));
  GError* raw_error = nullptr;
  const auto value = GObjectPtr<JSCValue>::adopt(
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &raw_error));
  if (const GErrorPtr error(raw_error); error) guarded("script evaluation", *failed);
}

}  // namespace

void push_to_window(App& app, std::string label, std::string script, std::function<void()> failed) {
  run_or_post([&app, label = std::move(label), script = std::move(script), failed = std::move(failed)]() mutable {
    auto* w = app.window(label);
    if (!w) return failed();
    auto holder = std::make_unique<std::function<void()>>(std::move(failed));
    webkit_web_view_evaluate_javascript(w->webview(), script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, evaluated, holder.release());
  });
}

void push_to_all(App& app, std::string script) {
  run_or_post([&app, script = std::move(script)] {
    for (auto* w : app.windows()) w->eval(script);
  });
}

}  // namespace platform
