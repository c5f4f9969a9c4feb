#include "platform/ipc.h"

#include <cerrno>

#include "platform/guard.h"
#include "platform/json.h"
#include "platform/main_thread.h"

namespace platform {
namespace {

bool on_site(std::string_view uri, std::string_view scheme) {
  return uri.size() > scheme.size() + 3 && uri.starts_with(scheme) && uri.substr(scheme.size(), 3) == "://";
}

}  // namespace

IpcResponder::IpcResponder(IpcSink sink) : sink_(std::make_shared<const IpcSink>(std::move(sink))) {}

void IpcResponder::json(const nlohmann::json& value) const { json_text(compact_json(value)); }
void IpcResponder::json_text(std::string text) const { (*sink_)(IpcAnswer{IpcAnswer::Kind::Json, std::move(text), {}, 0}); }
void IpcResponder::bytes(std::string data) const { (*sink_)(IpcAnswer{IpcAnswer::Kind::Bytes, std::move(data), {}, 0}); }
void IpcResponder::file(UniqueFd fd, std::uint64_t size) const {
  (*sink_)(IpcAnswer{IpcAnswer::Kind::File, {}, std::move(fd), size});
}
void IpcResponder::error(std::string message) const {
  (*sink_)(IpcAnswer{IpcAnswer::Kind::Error, std::move(message), {}, 0});
}
void IpcResponder::error(const Error& failure) const {
  error(failure.code.empty() ? failure.message : failure.code + ": " + failure.message);
}

IncomingBody::IncomingBody(std::uint64_t size, Take take) : size_(size), take_(std::make_shared<Take>(std::move(take))) {}

void IncomingBody::write_into(UniqueFd fd, std::function<void(int)> done) const {
  Take take = std::exchange(*take_, nullptr);
  if (!take) return run_or_post([done = std::move(done)] { done(ECANCELED); });
  take(std::move(fd), std::move(done));
}

std::optional<std::string> IpcCall::header(std::string_view name) const { return find_header(headers, name); }

namespace ipc {

bool call_allowed(std::string_view command, std::string_view view_uri, std::string_view frame_uri,
                  std::string_view app_scheme) {
  if (command.starts_with("plugin:")) return false;  // no page may call the framework's own commands
  // The webview's address is the shell's own knowledge; the frame's is the web process's, which
  // also sees a page that has not yet told the shell it moved on.
  return on_site(view_uri, app_scheme) && on_site(frame_uri, app_scheme);
}

void run_call(const InvokeHandler& handler, IpcCall& call) {
  const std::string command = call.command;  // the handler may move the call away
  const IpcResponder reply = call.responder;
  bool taken = false;
  // A handler that throws after answering causes a second answer here, which the sink's one-shot
  // has to drop.
  if (!guarded("command", [&] { taken = handler(call); }))
    reply.error(failed(command));
  else if (!taken)
    reply.error(not_found(command));
}

void run_guarded(IpcCall& call, void (*body)(IpcCall&)) {
  const IpcResponder reply = call.responder;
  if (!guarded("command", [&] { body(call); })) reply.error(failed(call.command));
}

std::string acl_refusal(std::string_view command) { return "Command " + std::string(command) + " not allowed by ACL"; }
std::string not_found(std::string_view command) { return "Command " + std::string(command) + " not found"; }
std::string failed(std::string_view command) { return "Command " + std::string(command) + " failed"; }

}  // namespace ipc
}  // namespace platform
