#include "windows/close.h"

#include "config/names.h"
#include "platform/app.h"
#include "platform/main_thread.h"
#include "platform/window.h"
#include "windows/labels.h"

namespace windows {

void ox_close_window(const platform::IpcResponder& reply, platform::App& app, platform::Caller caller) {
  reply.json(nullptr);
  // Only the windows that have no other way to close themselves; `main` and popups stay. The
  // window goes after this call has returned, not under the request that it is serving.
  const std::string label = caller.label;
  if (label != config::kAccountLabel && !label.starts_with(kAppLabelPrefix)) return;
  platform::post([&app, label] {
    if (auto* window = app.window(label)) window->close();
  });
}

}  // namespace windows
