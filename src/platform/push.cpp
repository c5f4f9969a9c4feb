#include "platform/push.h"

#include "platform/app.h"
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
  run_on_main([&app, label = std::move(label), script = std::move(script)] {
    if (auto* w = app.window(label)) w->eval(script);
  });
}

void push_to_all(App& app, std::string script) {
  run_on_main([&app, script = std::move(script)] {
    for (auto* w : app.windows()) w->eval(script);
  });
}

}  // namespace platform
