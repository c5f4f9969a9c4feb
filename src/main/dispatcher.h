#pragma once
// The command dispatcher: matches a page call's name against the shell's `ox_` commands and runs
// it on the GUI thread or starts it as a task on the async runtime.
#include <string_view>

#include "platform/ipc.h"

namespace shell {

// True when it handled the call; false for a name it does not know (the IPC layer then fails
// the call with "Command NAME not found").
bool dispatch_command(platform::IpcCall& call);

// The commands that write a page's raw body into a file of their own (platform::IncomingBody).
bool takes_body_into_file(std::string_view command);

}  // namespace shell
