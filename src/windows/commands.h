#pragma once
// The page commands of the suite's windows (ox_close_window is in close.h); all run on the GUI
// thread and answer at once.
#include <string>

#include "platform/command.h"
#include "platform/ipc.h"
#include "windows/open_args.h"

namespace platform {
class App;
}
namespace files {
class Grants;
}

namespace windows {

class Suite;

void ox_windows_open(const platform::IpcResponder& reply, platform::Arg<"args", OpenArgs> args, platform::App& app,
                     platform::Caller caller, Suite& suite, files::Grants& grants);
void ox_windows_list(const platform::IpcResponder& reply, platform::App& app, Suite& suite);
void ox_windows_focus(const platform::IpcResponder& reply, platform::Arg<"id", std::string> id, platform::App& app,
                      Suite& suite);
void ox_windows_focus_hub(const platform::IpcResponder& reply, platform::App& app, Suite& suite);

}  // namespace windows
