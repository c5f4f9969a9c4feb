#pragma once
// The hub's commands that start, stop and look after the control server.
#include <cstdint>
#include <functional>
#include <memory>

#include <nlohmann/json.hpp>

#include "control/control.h"
#include "platform/command.h"
#include "platform/ipc.h"
#include "platform/result.h"

namespace platform {
class App;
}
namespace windows {
class Suite;
}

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

// The hub's commands: in suite mode only the window `main` may call them.
void ox_control_start(const platform::IpcResponder& reply, platform::App& app, platform::Caller caller,
                      windows::Suite& suite, Control& ctl);
void ox_control_stop(const platform::IpcResponder& reply, platform::Caller caller, windows::Suite& suite, Control& ctl);
void ox_control_server(const platform::IpcResponder& reply, platform::Caller caller, windows::Suite& suite,
                       Control& ctl);
void ox_control_new_token(const platform::IpcResponder& reply, platform::Caller caller, windows::Suite& suite,
                          Control& ctl);
void ox_control_drop_session(const platform::IpcResponder& reply, platform::Arg<"id", std::string> id,
                             platform::Caller caller, windows::Suite& suite, Control& ctl);

}  // namespace control
