#pragma once
// What happens to one HTTP request of the control server: the serving thread hands each request
// to a thread of its own, which checks it in a fixed order, keeps the sessions of `/mcp` and
// `/control`, relays the message to the hub page and answers.
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "control/control.h"
#include "platform/net/http_server.h"

namespace platform {
class App;
}

namespace control {

// The serving thread's body: returns at the stop signal, after handing out the requests queued
// before it.
void serve_control(platform::App& app, std::shared_ptr<ControlServer> server);

// One request thread's body; answers the request (or drops it, which the server answers 500).
void handle_control_request(std::shared_ptr<platform::httpd::Request> request, platform::App& app,
                            std::shared_ptr<ControlServer> server);

// Writes an answer: Cache-Control and X-Content-Type-Options, Content-Type when there is a
// body, then `extra`; the body compact with keys ascending.
void respond_json(platform::httpd::Request& request, int status, const std::optional<nlohmann::json>& body,
                  const platform::httpd::HeaderList& extra);

// Removes the `/mcp` session named by the header; false when there is none.
bool drop_mcp_session(const std::optional<std::string>& session_id, ControlServer& server);

}  // namespace control
