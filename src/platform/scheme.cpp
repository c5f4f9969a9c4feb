#include "platform/scheme.h"

#include <libsoup/soup.h>

#include <atomic>
#include <memory>

#include "platform/guard.h"
#include "platform/main_thread.h"

namespace platform {
namespace {

void finish(WebKitURISchemeRequest* request, SchemeAnswer answer) {
  // The body moves into the stream without a copy; the stream frees it when WebKit is done.
  auto body = std::make_unique<std::string>(std::move(answer.body));
  GBytesPtr bytes(g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { std::unique_ptr<std::string>(static_cast<std::string*>(p)); },
      body.get()));
  body.release();  // owned by the GBytes now
  auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(bytes.get()))));
  webkit_uri_scheme_response_set_status(response.get(), answer.status, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  const std::string* type = nullptr;
  for (const auto& [name, value] : answer.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) type = &value;
  }
  // The header alone reaches the page's Response, but the engine decides how to show a
  // document (as a page or not) from the response's own type; without it an address with no
  // extension, such as a folder's, would not show as a page.
  if (type) webkit_uri_scheme_response_set_content_type(response.get(), type->c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

struct Responder::State {
  std::function<void(SchemeAnswer)> deliver;  // called once
  std::atomic<bool> answered{false};

  void answer(SchemeAnswer a) {
    if (answered.exchange(true)) return;
    deliver(std::move(a));
  }
  ~State() {
    if (!answered) guarded("scheme answer", [this] { answer(SchemeAnswer{500, {}, {}}); });
  }
};

Responder::Responder(WebKitURISchemeRequest* request) : state_(std::make_shared<State>()) {
  state_->deliver = [request = GObjectPtr<WebKitURISchemeRequest>::ref(request)](SchemeAnswer a) mutable {
    // WebKit objects are touched on the main thread only; the last reference goes there too.
    run_or_post([request = std::move(request), a = std::move(a)]() mutable { finish(request.get(), std::move(a)); });
  };
}

Responder::Responder(std::function<void(SchemeAnswer)> deliver) : state_(std::make_shared<State>()) {
  state_->deliver = std::move(deliver);
}

void Responder::respond(SchemeAnswer answer) const { state_->answer(std::move(answer)); }

std::optional<std::string> find_header(const HeaderList& headers, std::string_view name) {
  // ASCII only: the C library's comparison follows the locale, and in a Turkish one it does not
  // take i for I, so mcp-session-id would not be Mcp-Session-Id.
  for (const auto& [n, v] : headers)
    if (n.size() == name.size() && g_ascii_strncasecmp(n.data(), name.data(), n.size()) == 0) return v;
  return std::nullopt;
}

std::optional<std::string> SchemeRequest::header(std::string_view name) const { return find_header(headers, name); }

namespace {

struct Registration {
  SchemeHandler handler;
};

void take_request(WebKitURISchemeRequest* raw, const SchemeHandler& handler, const Responder& responder) {
  SchemeRequest request;
  if (const char* m = webkit_uri_scheme_request_get_http_method(raw)) request.method = m;
  if (const char* u = webkit_uri_scheme_request_get_uri(raw)) request.uri = u;
  if (const char* p = webkit_uri_scheme_request_get_path(raw)) request.path = p;
  if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(raw)) {
    SoupMessageHeadersIter it;
    soup_message_headers_iter_init(&it, h);
    const char *name, *value;
    while (soup_message_headers_iter_next(&it, &name, &value)) request.headers.emplace_back(name, value);
  }
  request.webview = webkit_uri_scheme_request_get_web_view(raw);
  request.raw = GObjectPtr<WebKitURISchemeRequest>::ref(raw);
  handler(std::move(request), responder);
}

void on_request(WebKitURISchemeRequest* raw, gpointer data) {
  std::optional<Responder> responder;
  const bool done = guarded("scheme request", [&] {
    responder.emplace(raw);
    take_request(raw, static_cast<Registration*>(data)->handler, *responder);
  });
  // A handler that failed before it answered still answers (a later answer is ignored).
  if (done) return;
  if (responder) {
    responder->respond(SchemeAnswer{500, {}, {}});
  } else {
    GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "the request could not be taken"));
    webkit_uri_scheme_request_finish_error(raw, error.get());
  }
}

}  // namespace

void register_scheme(const std::string& scheme, SchemeHandler handler) {
  auto reg = std::make_unique<Registration>(Registration{std::move(handler)});
  webkit_web_context_register_uri_scheme(
      webkit_web_context_get_default(), scheme.c_str(), on_request, reg.release(),
      [](gpointer p) { std::unique_ptr<Registration>(static_cast<Registration*>(p)); });
}

}  // namespace platform
