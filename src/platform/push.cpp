#include "platform/push.h"

#include <webkit2/webkit2.h>

#include <memory>

#include "ipcwire/wire.h"
#include "platform/app.h"
#include "platform/gobject.h"
#include "platform/guard.h"
#include "platform/main_thread.h"
#include "platform/window.h"

namespace platform {

std::string hook_call(std::string_view hook, std::string_view args) {
  std::string s;
  // The fixed text takes 18 characters: "window." twice is 14, "&&" is 2 and the parentheses 2; so
  // 20 is enough for one allocation.
  s.reserve(2 * hook.size() + args.size() + 20);
  s.append("window.").append(hook).append("&&window.").append(hook).append("(").append(args).append(")");
  return s;
}

namespace {

// A push on its way: the script is kept for the view's own evaluation when the page's
// extension could not take it.
struct Push {
  std::string script;
  std::function<void()> failed;  // may be empty
};

void evaluated(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Push> push(static_cast<Push*>(data));
  GError* raw_error = nullptr;
  (void)GObjectPtr<JSCValue>::adopt(webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &raw_error));
  GErrorPtr error(raw_error);
  if (error && push->failed) guarded("script evaluation", push->failed);
}

void evaluate(WebKitWebView* view, std::unique_ptr<Push> push) {
  const std::string& script = push->script;
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, evaluated, push.release());
}

void pushed(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Push> push(static_cast<Push*>(data));
  GError* raw_error = nullptr;
  auto reply = GObjectPtr<WebKitUserMessage>::adopt(
      webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(view), result, &raw_error));
  GErrorPtr error(raw_error);
  GVariant* params = reply ? webkit_user_message_get_parameters(reply.get()) : nullptr;
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE(ipcwire::kPushedType))) {
    // No page of the extension took it (no web process yet, or its page went away before the
    // script ran): the view evaluates it in whatever document it has, as for any script.
    return evaluate(WEBKIT_WEB_VIEW(view), std::move(push));
  }
  gboolean ran = FALSE;
  g_variant_get(params, "(b)", &ran);
  if (!ran && push->failed) guarded("script evaluation", push->failed);
}

// The script goes through the page's extension, on the same channel as the answers to the
// page's calls, which runs it only once the bytes answers the shell gave before it have
// settled: a push never overtakes an answer the shell made earlier.
void push(Window& w, std::string script, std::function<void()> failed) {
  if (w.is_destroyed()) {
    if (failed) failed();
    return;
  }
  GVariant* text = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, script.data(), script.size(), 1);
  WebKitUserMessage* message = webkit_user_message_new(ipcwire::kPush, g_variant_new_tuple(&text, 1));
  webkit_web_view_send_message_to_page(w.webview(), message, nullptr, pushed,
                                       new Push{std::move(script), std::move(failed)});
}

}  // namespace

void push_to_window(App& app, std::string label, std::string script, std::function<void()> failed) {
  run_or_post([&app, label = std::move(label), script = std::move(script), failed = std::move(failed)]() mutable {
    auto* w = app.window(label);
    if (!w) {
      if (failed) failed();
      return;
    }
    push(*w, std::move(script), std::move(failed));
  });
}

void push_to_all(App& app, std::string script) {
  run_or_post([&app, script = std::move(script)] {
    for (auto* w : app.windows()) push(*w, script, {});
  });
}

}  // namespace platform
