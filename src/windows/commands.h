#pragma once
// The page commands of the suite's windows (ox_close_window is in close.h); all run on the GUI
// thread and answer at once.
#include "platform/ipc.h"

namespace windows {

void ox_windows_open(platform::IpcCall& call);
void ox_windows_list(platform::IpcCall& call);
void ox_windows_focus(platform::IpcCall& call);
void ox_windows_focus_hub(platform::IpcCall& call);

}  // namespace windows
