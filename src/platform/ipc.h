#pragma once
// Page-to-shell calls. A page calls window.INVOKE(cmd, payload, {headers}), defined by our
// web-process extension (src/webext/) in the main frames of app-site pages only; the call
// reaches the shell as a user message of its webview (ipc_messages.h). The shell answers JSON,
// raw bytes or an error text, exactly once per call. The names (INVOKE, the app site's scheme)
// are the program's, given in its description and handed to the extension at its start.
//
// Every main frame has the function. A call is let through only when the webview's page and
// the calling document are on the app site; everything else fails "Command X not allowed by
// ACL". Frames never have the function (a frame of another origin cannot reach the main
// frame's; one of the same origin can script its parent whole, by the web's own rules, so what
// it calls through it is the parent's call).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "platform/result.h"
#include "platform/scheme_answer.h"
#include "platform/unique_fd.h"

namespace platform {

class App;

// An answer as the transport takes it.
struct IpcAnswer {
  enum class Kind { Json, Bytes, File, Error };
  Kind kind = Kind::Json;
  std::string text;        // the JSON text, the raw bytes or the error text
  UniqueFd file;           // Kind::File: an open file, read from its start
  std::uint64_t size = 0;  // Kind::File: how many bytes of it are the answer
};
// Takes exactly one answer, from any thread; it sees to the one-shot itself.
using IpcSink = std::function<void(IpcAnswer)>;

// The one answer of a call; copies share the same one-shot.
class IpcResponder {
 public:
  explicit IpcResponder(IpcSink sink);
  void json(const nlohmann::json& value) const;
  void json_text(std::string text) const;  // already serialised JSON
  void bytes(std::string data) const;
  // Raw bytes that are the first size bytes of an open file: handed to the page as the
  // descriptor itself, so a whole file is never copied through the shell.
  void file(UniqueFd fd, std::uint64_t size) const;
  void error(std::string message) const;  // the text as it stands, with no code added
  void error(const Error& failure) const;  // "code: message", or the message alone

 private:
  std::shared_ptr<const IpcSink> sink_;
};

// The raw body of a call while it is still in the calling page: size() bytes that the page
// writes straight into a descriptor the command opened, so that they cross once. Copies share
// the one body, and only the first write_into takes it.
class IncomingBody {
 public:
  using Take = std::function<void(UniqueFd, std::function<void(int)>)>;
  IncomingBody(std::uint64_t size, Take take);
  std::uint64_t size() const { return size_; }
  // Has the page write its bytes into fd from offset 0 (any thread). done runs once, on the main
  // thread, with 0 when all of them are written, or with the errno of the failure (ECANCELED
  // when the page or its process went away, EMFILE when no descriptor could be passed on).
  void write_into(UniqueFd fd, std::function<void(int)> done) const;

 private:
  std::uint64_t size_ = 0;
  std::shared_ptr<Take> take_;
};

struct IpcCall {
  std::string command;  // as the page wrote it: WTF-8 (ipcwire/names.h), compared byte for byte
  // A JSON value, raw bytes, or raw bytes still in the page (only for the commands that
  // IpcNames::body_into_file names).
  std::variant<nlohmann::json, std::string, IncomingBody> payload;
  HeaderList headers;
  std::string window_label;  // the calling window
  App* app = nullptr;
  IpcResponder responder;

  bool is_bytes() const { return payload.index() != 0; }
  const nlohmann::json* json() const { return std::get_if<0>(&payload); }
  const std::string* bytes() const { return std::get_if<1>(&payload); }
  const IncomingBody* incoming() const { return std::get_if<2>(&payload); }
  std::optional<std::string> header(std::string_view name) const;  // case-insensitive
};

// Returns true when it took the call (and will answer it); false leaves the call unanswered,
// and the IPC layer fails it with "Command X not found".
using InvokeHandler = std::function<bool(IpcCall&)>;

// The names by which the program's pages reach it.
struct IpcNames {
  std::string app_scheme;   // the scheme of the app site: only its pages may call
  std::string invoke_name;  // the page-side invoke function, a member of window
  // The commands that take a raw body as an IncomingBody, to write it into a file of their own;
  // every other command gets its raw body as bytes in memory.
  std::function<bool(std::string_view command)> body_into_file;
};

namespace ipc {

// The permission outcome for a command called from the webview whose page is at view_uri, by the
// main-frame document at frame_uri as its web process names it.
bool call_allowed(std::string_view command, std::string_view view_uri, std::string_view frame_uri,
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
