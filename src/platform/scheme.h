#pragma once
// Custom URI schemes with answers given later, from any thread.
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/gobject.h"
#include "platform/scheme_answer.h"

namespace platform {

// Takes exactly one answer for one request, on any thread; a responder dropped without an
// answer answers 500 so the page never waits forever. Copies share the one answer.
class Responder {
 public:
  // Answers the engine's request (finished on the main thread).
  explicit Responder(WebKitURISchemeRequest* request);
  // Hands the answer to deliver, on the thread that answers (for callers without a request).
  explicit Responder(std::function<void(SchemeAnswer)> deliver);
  void respond(SchemeAnswer answer) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// A request as the scheme handler sees it on the main thread. The fields are copies, so the
// request can travel to other threads.
struct SchemeRequest {
  std::string method;
  std::string uri;
  std::string path;  // percent-encoded, without query or fragment
  HeaderList headers;
  WebKitWebView* webview = nullptr;  // main thread only; may be gone later
  GObjectPtr<WebKitURISchemeRequest> raw;

  std::optional<std::string> header(std::string_view name) const;  // case-insensitive
};

using SchemeHandler = std::function<void(SchemeRequest, Responder)>;

// Registers a scheme on the default web context; the handler runs on the main thread.
void register_scheme(const std::string& scheme, SchemeHandler handler);

}  // namespace platform
