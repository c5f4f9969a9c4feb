/*
 * Receives the server's requests, gives each a thread, and there turns a POST into one message to
 * the hub page and the page's answer into the HTTP reply. The order of the checks decides which
 * error a client sees: size, host, origin and path come before the token, the rest after it. A
 * session is entered or looked up before the relay and may be removed by the answer. No session or
 * token lock is held during the relay, so a slow page does not hold up other requests.
 */
#include "control/pipeline.h"

#include "control/random.h"
#include "control/relay.h"
#include "control/rules.h"
#include "platform/thread.h"

namespace control {
namespace {

using platform::httpd::HeaderList;
using platform::httpd::Request;

constexpr std::size_t kRequestStack = 2 * 1024 * 1024;

const char kUnauthorized[] = "A valid token is needed (Authorization: Bearer \u2026)";

std::string ascii_upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

}  // namespace

void respond_json(Request& request, int status, const std::optional<nlohmann::json>& body, const HeaderList& extra) {
  HeaderList headers = {{"Cache-Control", "no-store"}, {"X-Content-Type-Options", "nosniff"}};
  if (body) headers.emplace_back("Content-Type", "application/json");
  headers.insert(headers.end(), extra.begin(), extra.end());
  request.respond(status, headers, body ? compact_json(*body) : std::string());
}

bool drop_mcp_session(const std::optional<std::string>& session_id, ControlServer& server) {
  if (!session_id) return false;
  std::lock_guard lock(server.session_mutex);
  return server.sessions.erase(*session_id) > 0;
}

void serve_control(platform::App& app, std::shared_ptr<ControlServer> server) {
  for (;;) {
    std::shared_ptr<Request> request = server->transport->receive();
    if (!request) return;
    // A request no thread can be made for is dropped with the closure: the server answers 500.
    (void)platform::spawn_detached("control-request", kRequestStack,
                                   [request, &app, server] { handle_control_request(request, app, server); });
  }
}

void handle_control_request(std::shared_ptr<Request> request, platform::App& app,
                            std::shared_ptr<ControlServer> server) {
  Request& req = *request;
  // Refusals made before the message's id is known carry the id null; the session checks further
  // down pass the real one, so that the client can match them.
  auto refuse = [&](int status, int code, std::string_view message, const HeaderList& extra = {},
                    const nlohmann::json& id = nullptr) {
    respond_json(req, status, rpc_error(id, code, message), extra);
  };

  // 1-2. The whole body first, never more than the limit and one byte.
  auto body = req.read_body(kMaxBody + 1);
  if (!body) return;
  if (body.value().size() > kMaxBody) return refuse(413, -32000, "Too large", {{"Connection", "close"}});

  // 3-5. Host, Origin, path.
  const auto& headers = req.headers();
  if (!host_allowed(header_value(headers, "Host").value_or(""), server->port))
    return refuse(403, -32000, "Forbidden host");
  if (header_value(headers, "Origin")) return refuse(403, -32000, "Requests from web pages are refused");
  const std::string& target = req.target();
  const auto question = target.find('?');
  // Without a "?" this takes the whole target. For "/mcp?x=1" the path is "/mcp" and has_query is
  // true, which is refused only after the token has been checked.
  const std::string path = target.substr(0, question);
  const bool has_query = question != std::string::npos;
  if (path != "/mcp" && path != "/control") return refuse(404, -32000, "Not found");
  const bool mcp = path == "/mcp";

  // 6. The token, compared under the server's token lock only.
  bool authorized = false;
  const auto authorization = header_value(headers, "Authorization");
  // candidate is a view into authorization, which must stay alive and unchanged until the
  // comparison is done.
  if (auto candidate = bearer_candidate(authorization)) {
    std::lock_guard lock(server->token_mutex);
    authorized = token_matches(server->token, *candidate);
  }
  if (!authorized) return refuse(401, -32000, kUnauthorized, {{"WWW-Authenticate", "Bearer realm=\"Orlith Loftra\""}});

  // 7-10. Query, method.
  if (has_query) return refuse(400, -32000, "No query strings");
  const auto session_header = header_value(headers, "Mcp-Session-Id");
  const std::string method = ascii_upper(req.method());
  if (method == "GET")
    return refuse(405, -32000, "No event stream here: POST JSON-RPC messages", {{"Allow", "POST, DELETE"}});
  if (method == "DELETE" && mcp) {
    if (drop_mcp_session(session_header, *server)) return respond_json(req, 204, std::nullopt, {});
    return refuse(404, -32000, "No such session");
  }
  if (method != "POST") return refuse(405, -32000, "POST only", {{"Allow", mcp ? "POST, DELETE" : "POST"}});

  // 11-13. Content type and the message.
  if (!content_type_allowed(header_value(headers, "Content-Type").value_or("")))
    return refuse(415, -32000, "Content-Type must be application/json");
  auto parsed = parse_message(body.value());
  body = std::string();  // the relay may wait long: the bytes are not kept meanwhile
  if (!parsed) return refuse(400, -32700, "Parse error");
  nlohmann::json& message = *parsed;
  if (message.is_array()) return refuse(400, -32600, "Batches are not supported");
  if (!message.is_object()) return refuse(400, -32600, "Invalid request");

  // 14-17. The id and the session.
  const nlohmann::json id = message.contains("id") ? message["id"] : nlohmann::json(nullptr);
  const auto method_member = message.find("method");
  const bool initialize = mcp && method_member != message.end() && *method_member == "initialize";
  // A message such as {"id":7,"method":"x"} gets 200 with a body; one lacking either member gets a
  // bare 202. An id of null still counts as present.
  const bool answers_with_body = message.contains("id") && method_member != message.end();
  std::string key;
  if (initialize) {
    std::lock_guard lock(server->session_mutex);
    // A full table loses the session unused for longest, which may be a `/control` one. Room is
    // made and the new entry added under one lock.
    if (server->sessions.size() >= kMaxSessions)
      if (auto oldest = oldest_session(server->sessions)) server->sessions.erase(*oldest);
    key = new_session_id();
    server->sessions.emplace(key, Clock::now());
  } else if (mcp) {
    if (!session_header) return refuse(400, -32000, "Mcp-Session-Id is required (initialize first)", {}, id);
    key = *session_header;
    std::lock_guard lock(server->session_mutex);
    if (!server->sessions.contains(key)) return refuse(404, -32000, "This session has ended; initialize again", {}, id);
  } else {
    // "my job!" becomes the key "control:myjob"; a missing header, or a name without a single
    // allowed character, becomes "control:control".
    std::string name = sanitize_session_name(control_session_name(header_value(headers, "X-Orlith-Session")));
    if (name.empty()) name = "control";
    key = "control:" + name;
    std::lock_guard lock(server->session_mutex);
    server->sessions.emplace(key, Clock::now());  // an existing entry keeps its time until the next step
  }

  // 18. Touch the session (one removed meanwhile stays removed) and relay.
  {
    std::lock_guard lock(server->session_mutex);
    if (auto it = server->sessions.find(key); it != server->sessions.end()) it->second = Clock::now();
  }
  const RelayOutcome outcome = relay_to_hub(app, std::move(message), key);
  // Stays empty when the page answered null; only a relay that ended without an answer becomes the
  // -32603 error.
  std::optional<nlohmann::json> answer;
  if (outcome.kind == RelayOutcome::Kind::None)
    answer = rpc_error(id, -32603, "Internal error");
  else if (outcome.kind == RelayOutcome::Kind::Value)
    answer = outcome.value;

  // 19. The hub's answer may end the session.
  if (answer)
    if (auto code = answer_error_code(*answer); code && (initialize || *code == -32002)) {
      // Any error code on an initialize, the -32603 set above included, removes the session
      // entered for it; other messages lose theirs only on -32002.
      std::lock_guard lock(server->session_mutex);
      server->sessions.erase(key);
    }

  // 20-21.
  HeaderList extra;
  if (mcp) extra.emplace_back("Mcp-Session-Id", key);
  if (answers_with_body) {
    if (!answer) answer = rpc_error(id, -32603, "No answer");
    return respond_json(req, 200, answer, extra);
  }
  respond_json(req, 202, std::nullopt, extra);
}

}  // namespace control
