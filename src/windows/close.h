#pragma once
// A window closing itself: the sign-in window and the suite's app windows.
#include "platform/ipc.h"

namespace windows {

// On the GUI thread; always answers null.
void ox_close_window(platform::IpcCall& call);

}  // namespace windows
