#pragma once
// The hub's commands that start, stop and look after the control server.
#include <cstdint>
#include <functional>
#include <memory>

#include <nlohmann/json.hpp>

#include "control/control.h"
#include "platform/ipc.h"
#include "platform/result.h"

namespace control {

// How a start makes a server on one port and its serving thread.
struct ServerParts {
  std::function<platform::Result<std::unique_ptr<platform::httpd::Server>>(std::uint16_t port)> listen;
  std::function<platform::Status(std::shared_ptr<ControlServer>)> serve;
};

// The start behind `ox_control_start`, called with `server_mutex` held: the status of the server
// already running, or of a new one on the first port that works. Only a start that leaves a
// server running changes the state: the token is made once the serving thread runs.
platform::Result<nlohmann::json> start_control(Control& ctl, const ServerParts& parts);

void ox_control_start(platform::IpcCall& call);
void ox_control_stop(platform::IpcCall& call);
void ox_control_server(platform::IpcCall& call);
void ox_control_new_token(platform::IpcCall& call);
void ox_control_drop_session(platform::IpcCall& call);

}  // namespace control
