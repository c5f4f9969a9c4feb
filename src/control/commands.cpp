/*
 * Starts, stops and describes the local control server for the hub, and swaps its token or drops
 * its sessions while it runs. A command first passes the hub gate, then works on the state in
 * Control, and replies exactly once. server_mutex is held through a whole start or stop, so
 * commands see either no server or a complete one. The token in Control outlives a server, while
 * requests are checked against the server's own copy, so a new token goes into both.
 */
#include "control/commands.h"

#include "config/version.h"
#include "control/control.h"
#include "control/pipeline.h"
#include "control/random.h"
#include "platform/app.h"
#include "platform/thread.h"
#include "windows/hub.h"
#include "windows/suite.h"

namespace control {
namespace {

using platform::Caller;
using platform::IpcResponder;
using windows::Suite;

constexpr std::size_t kServingStack = 256 * 1024;

// The hub gate: false (after answering the refusal) for any window but `main` in suite mode.
bool pass_hub(const IpcResponder& reply, Caller caller, const Suite& suite) {
  if (auto refusal = windows::require_hub(caller.label, suite.on())) {
    reply.error(*refusal);
    return false;
  }
  return true;
}

nlohmann::json stopped_status() { return {{"running", false}}; }

}  // namespace

nlohmann::json server_status(ControlServer& server) {
  std::string token;
  {
    std::lock_guard lock(server.token_mutex);
    token = server.token;
  }
  const std::string port = std::to_string(server.port);
  return {{"port", server.port}, {"running", true}, {"token", token}, {"url", "http://127.0.0.1:" + port + "/mcp"}};
}

platform::Result<nlohmann::json> start_control(Control& ctl, const ServerParts& parts) {
  if (ctl.server) return server_status(*ctl.server);
  std::unique_ptr<platform::httpd::Server> transport;
  // Tries 47615 to 47634 in turn and stops at the first port that listens: with 47615 taken, 47616
  // is used and appears in the url.
  for (int i = 0; i < kPortCount && !transport; ++i)
    if (auto listening = parts.listen(static_cast<std::uint16_t>(kFirstPort + i))) transport = std::move(listening).value();
  if (!transport) return platform::Error{"no free port near 47615"};

  std::optional<std::string> made;
  std::string token;
  {
    std::lock_guard token_lock(ctl.token_mutex);
    if (ctl.token) token = *ctl.token;
  }
  // made is set only when Control held no token; otherwise the kept one is used again, so a stop
  // and start leave the token as it was.
  if (token.empty()) token = *(made = new_token());
  const std::uint16_t port = transport->port();
  auto server = std::make_shared<ControlServer>(std::move(transport), std::move(token), port);
  // Without a serving thread the server is released again at once, closing its socket, and
  // the token made for it is dropped with it.
  if (auto started = parts.serve(server); !started) return platform::Error{started.error()};
  if (made) {
    std::lock_guard token_lock(ctl.token_mutex);
    ctl.token = std::move(made);
  }
  auto status = server_status(*server);
  ctl.server = std::move(server);
  return status;
}

void ox_control_start(const IpcResponder& reply, platform::App& app, Caller caller, Suite& suite, Control& ctl) {
  if (!pass_hub(reply, caller, suite)) return;
  platform::httpd::ServerOptions options;
  options.server_name = config::kUserAgent;
  const ServerParts parts{
      [&options](std::uint16_t port) { return platform::httpd::Server::listen(port, options); },
      [&app](std::shared_ptr<ControlServer> server) {
        // The closure shares ownership, so the server lives until serve_control returns, even
        // after a stop has cleared Control.
        return platform::spawn_detached("control-serve", kServingStack, [&app, server] { serve_control(app, server); });
      }};
  std::lock_guard server_lock(ctl.server_mutex);
  auto started = start_control(ctl, parts);
  if (!started) return reply.error(started.error());
  reply.json(started.value());
}

void ox_control_stop(const IpcResponder& reply, Caller caller, Suite& suite, Control& ctl) {
  if (!pass_hub(reply, caller, suite)) return;
  std::lock_guard server_lock(ctl.server_mutex);
  // Request threads still at work keep the server alive through their own share. With no server
  // running, the answer is null all the same.
  if (auto server = std::move(ctl.server)) {
    ctl.server.reset();
    server->transport->stop();
    std::lock_guard session_lock(server->session_mutex);
    server->sessions.clear();
  }
  reply.json(nullptr);
}

void ox_control_server(const IpcResponder& reply, Caller caller, Suite& suite, Control& ctl) {
  if (!pass_hub(reply, caller, suite)) return;
  std::lock_guard server_lock(ctl.server_mutex);
  reply.json(ctl.server ? server_status(*ctl.server) : stopped_status());
}

void ox_control_new_token(const IpcResponder& reply, Caller caller, Suite& suite, Control& ctl) {
  if (!pass_hub(reply, caller, suite)) return;
  const std::string token = new_token();
  {
    // Stored here first, so that a start that follows uses the new token. This lock is released
    // before server_mutex is taken, as the lock order demands.
    std::lock_guard token_lock(ctl.token_mutex);
    ctl.token = token;
  }
  {
    std::lock_guard server_lock(ctl.server_mutex);
    if (ctl.server) {
      {
        std::lock_guard lock(ctl.server->token_mutex);
        // From here on requests with the old token get 401; clearing the sessions also makes
        // `/mcp` clients initialize again.
        ctl.server->token = token;
      }
      std::lock_guard lock(ctl.server->session_mutex);
      ctl.server->sessions.clear();
    }
  }
  reply.json(token);
}

void ox_control_drop_session(const IpcResponder& reply, platform::Arg<"id", std::string> id, Caller caller,
                             Suite& suite, Control& ctl) {
  if (!pass_hub(reply, caller, suite)) return;
  bool removed = false;
  {
    std::lock_guard server_lock(ctl.server_mutex);
    if (ctl.server) {
      std::lock_guard lock(ctl.server->session_mutex);
      // The id is the table's key: a bare session id for `/mcp`, or a name such as "control:build"
      // for `/control`. A dropped `/mcp` session gets 404 until the client initializes again,
      // while a `/control` name is entered anew by its next request.
      removed = ctl.server->sessions.erase(*id) > 0;
    }
  }
  reply.json(removed);
}

}  // namespace control
