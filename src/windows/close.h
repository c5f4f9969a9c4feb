#pragma once
// A window closing itself: the sign-in window and the suite's app windows.
#include "platform/command.h"
#include "platform/ipc.h"

namespace platform {
class App;
}

namespace windows {

// On the GUI thread; always answers null.
void ox_close_window(const platform::IpcResponder& reply, platform::App& app, platform::Caller caller);

}  // namespace windows
