#pragma once
// The control state: the token, the running server with its sessions, and the answers awaited
// from the hub page.
//
// Lock order: `server_mutex` first; while it is held a command takes at most one more lock at a
// time (`token_mutex`, or the running server's token or session lock). Request threads take
// only the running server's token and session locks, one at a time. The locks of `pending` and
// `outbox` are taken alone, by the relay and by the hub's replies.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "control/answers.h"
#include "platform/net/http_server.h"

namespace control {

using Clock = std::chrono::steady_clock;
// Session key to last use.
using SessionTable = std::map<std::string, Clock::time_point>;

// One running server; shared by `Control` while it runs, by its serving thread and by every
// request in progress. The listening socket closes when the last of them lets go.
struct ControlServer {
  ControlServer(std::unique_ptr<platform::httpd::Server> t, std::string tok, std::uint16_t p)
      : transport(std::move(t)), token(std::move(tok)), port(p) {}

  std::unique_ptr<platform::httpd::Server> transport;
  std::mutex token_mutex;
  std::string token;  // the server's copy, which requests are checked against
  std::mutex session_mutex;
  SessionTable sessions;
  const std::uint16_t port;
};

// Relay scripts waiting for the main loop, in the order they were handed over. Each batch is
// one evaluation in the hub page and has one main-loop task; a relay joins the last batch
// while that stays small, so that no evaluation grows without bound.
struct RelayBatch {
  std::vector<std::uint64_t> ids;
  std::string script;  // the scripts of `ids`, joined by ";"
};
struct RelayOutbox {
  std::mutex mutex;
  std::deque<RelayBatch> batches;
};

struct Control {
  std::mutex token_mutex;
  std::optional<std::string> token;  // kept across stop and start, never stored
  std::mutex server_mutex;
  std::shared_ptr<ControlServer> server;
  AwaitedAnswers pending;  // its own lock, taken alone
  RelayOutbox outbox;      // its own lock, taken alone
  std::atomic<std::uint64_t> next_id{0};
};

inline constexpr std::uint16_t kFirstPort = 47615;
inline constexpr int kPortCount = 20;

// {"port":P,"running":true,"token":T,"url":"http://127.0.0.1:P/mcp"}, the token read under the
// server's token lock.
nlohmann::json server_status(ControlServer& server);

}  // namespace control
