#pragma once
// Page-to-shell calls. A page calls window.INVOKE(cmd, payload, {headers}), the function that the
// init script of ipc.cpp defines; it turns the call into a fetch on the private IPC scheme,
// carrying the process's random IPC key. The shell answers JSON, raw bytes or an error text,
// exactly once per call. The names (INVOKE, the IPC scheme, the app site's scheme) are the
// program's, given in its description.
//
// A call is let through only when it proves it comes from a page of the app site: the key
// (given only to the main frames of app-site pages, never to frames or other addresses) and
// the request's Origin (set by the engine, out of any page's reach) must both fit. Everything
// else fails "Command X not allowed by ACL".
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "platform/scheme.h"

namespace platform {

class App;

// The one answer of a call; copies share the same one-shot.
class IpcResponder {
 public:
  explicit IpcResponder(Responder responder) : responder_(std::move(responder)) {}
  void json(const nlohmann::json& value) const;
  void json_text(std::string text) const;  // already serialised JSON
  void bytes(std::string data) const;
  void error(std::string text) const;

 private:
  Responder responder_;
};

struct IpcCall {
  std::string command;
  std::variant<nlohmann::json, std::string> payload;  // JSON value, or raw bytes
  HeaderList headers;
  std::string window_label;  // the calling window
  App* app = nullptr;
  IpcResponder responder;

  bool is_bytes() const { return payload.index() == 1; }
  const nlohmann::json* json() const { return std::get_if<0>(&payload); }
  const std::string* bytes() const { return std::get_if<1>(&payload); }
  std::optional<std::string> header(std::string_view name) const;  // case-insensitive
};

// Returns true when it took the call (and will answer it); false leaves the call unanswered,
// and the IPC layer fails it with "Command X not found".
using InvokeHandler = std::function<bool(IpcCall&)>;

// The names by which the program's pages reach it.
struct IpcNames {
  std::string app_scheme;   // the scheme of the app site: only its pages may call
  std::string ipc_scheme;   // the private scheme that calls travel on
  std::string invoke_name;  // the page-side invoke function, a member of window
};

namespace ipc {

// The init script that defines the invoke function; it holds the process's key.
std::string init_script(const IpcNames& names);
// Serves the IPC scheme; installed by the application.
void handle_request(App& app, const InvokeHandler& handler, SchemeRequest request, Responder responder);
// The permission outcome for a command called from a page at origin (the Origin header, or
// none when the engine sent none) with the given key.
bool call_allowed(std::string_view command, std::string_view key, const std::optional<std::string>& origin,
                  std::string_view app_scheme);
// Hands a permitted call to the handler and sees that it is answered: "Command X not found"
// when the handler does not take it, "Command X failed" when it throws before answering.
void run_call(const InvokeHandler& handler, IpcCall& call);
// Runs a command's body (on any thread); a body that throws fails the call as above.
void run_guarded(IpcCall& call, void (*body)(IpcCall&));
std::string acl_refusal(std::string_view command);
std::string not_found(std::string_view command);
std::string failed(std::string_view command);

}  // namespace ipc
}  // namespace platform
