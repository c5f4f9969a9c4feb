#pragma once
// The hub's commands that start, stop and look after the control server.
#include "platform/ipc.h"

namespace control {

void ox_control_start(platform::IpcCall& call);
void ox_control_stop(platform::IpcCall& call);
void ox_control_server(platform::IpcCall& call);
void ox_control_new_token(platform::IpcCall& call);
void ox_control_drop_session(platform::IpcCall& call);

}  // namespace control
