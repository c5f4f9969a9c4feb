#include "platform/ipc.h"

#include <sys/random.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/app.h"
#include "platform/gobject.h"
#include "platform/guard.h"
#include "platform/text.h"
#include "platform/window.h"

namespace platform {
namespace {

constexpr std::string_view kInvokeScript = R"JS((function () {
  "use strict";
  if (window.top !== window || Object.prototype.hasOwnProperty.call(window, "@INVOKE@")) return;
  const KEY = "@KEY@";
  const doFetch = window.fetch.bind(window);
  const stringify = JSON.stringify;
  const encode = encodeURIComponent;
  const Bytes = Uint8Array;
  function invoke(cmd, payload, options) {
    const headers = options && options.headers;
    const raw = payload instanceof Bytes;
    const body = raw ? payload : stringify(payload === undefined ? {} : payload);
    const url = "@SCHEME@://localhost/" + encode(String(cmd)) + "?key=" + KEY +
      (raw ? "&kind=bytes&len=" + payload.byteLength : "") + (headers ? "&h=" + encode(stringify(headers)) : "");
    return doFetch(url, { method: "POST", body: body }).then(function (r) {
      if (r.status !== 200) return r.text().then(function (t) { throw t; });
      const type = r.headers.get("Content-Type") || "";
      return type.indexOf("application/octet-stream") === 0 ? r.arrayBuffer() : r.json();
    });
  }
  Object.defineProperty(window, "@INVOKE@", { value: invoke, enumerable: false, writable: false, configurable: false });
})();)JS";

std::string make_key() {
  unsigned char raw[32];
  size_t got = 0;
  while (got < sizeof raw) {
    ssize_t n = getrandom(raw + got, sizeof raw - got, 0);
    if (n < 0) {
      std::perror("getrandom");
      std::abort();
    }
    got += static_cast<size_t>(n);
  }
  static const char hex[] = "0123456789abcdef";
  std::string key;
  for (unsigned char c : raw) {
    key += hex[c >> 4];
    key += hex[c & 15];
  }
  return key;
}

const std::string& key() {
  static const std::string k = make_key();
  return k;
}

bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

constexpr size_t kMaxHint = size_t{4} << 30;  // a larger announced size is not believed up front

SchemeAnswer answer(int status, const char* type, std::string body) {
  // Readable by the calling page: the IPC scheme is another origin than the app site.
  return SchemeAnswer{status, {{"Content-Type", type}, {"Access-Control-Allow-Origin", "*"}}, std::move(body)};
}

}  // namespace

void IpcResponder::json(const nlohmann::json& value) const {
  json_text(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}
void IpcResponder::json_text(std::string text) const {
  responder_.respond(answer(200, "application/json", std::move(text)));
}
void IpcResponder::bytes(std::string data) const {
  responder_.respond(answer(200, "application/octet-stream", std::move(data)));
}
void IpcResponder::error(std::string text) const {
  responder_.respond(answer(400, "text/plain; charset=utf-8", std::move(text)));
}

std::optional<std::string> IpcCall::header(std::string_view name) const { return find_header(headers, name); }

namespace ipc {

std::string init_script(const IpcNames& names) {
  std::string s(kInvokeScript);
  for (const auto& [mark, value] : {std::pair<std::string_view, std::string_view>{"@KEY@", key()},
                                    {"@SCHEME@", names.ipc_scheme},
                                    {"@INVOKE@", names.invoke_name}})
    for (size_t at = s.find(mark); at != std::string::npos; at = s.find(mark, at + value.size()))
      s.replace(at, mark.size(), value);
  return s;
}

bool call_allowed(std::string_view command, std::string_view given_key, const std::optional<std::string>& origin,
                  std::string_view app_scheme) {
  if (command.starts_with("plugin:")) return false;  // no page may call the framework's own commands
  if (!same_secret(given_key, key())) return false;
  return origin && origin->starts_with(std::string(app_scheme) + "://");
}

void run_call(const InvokeHandler& handler, IpcCall& call) {
  const std::string command = call.command;  // the handler may move the call away
  const IpcResponder reply = call.responder;
  bool taken = false;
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

void handle_request(App& app, const InvokeHandler& handler, SchemeRequest request, Responder responder) {
  IpcResponder reply(responder);
  // The command name is the path, percent-encoded by the page; a broken escape names nothing.
  std::string command =
      percent_decode(std::string_view(request.path).substr(request.path.starts_with("/") ? 1 : 0)).value_or("");

  std::string given_key, kind;
  size_t size_hint = 0;  // the byte length the page announced: only a hint for the buffer
  HeaderList headers;
  if (const char* q = std::strchr(request.uri.c_str(), '?')) {
    GHashTable* params = g_uri_parse_params(q + 1, -1, "&", G_URI_PARAMS_NONE, nullptr);
    if (params) {
      auto get = [&](const char* k) {
        auto* v = static_cast<const char*>(g_hash_table_lookup(params, k));
        return std::string(v ? v : "");
      };
      given_key = get("key");
      kind = get("kind");
      size_hint = std::strtoull(get("len").c_str(), nullptr, 10);
      auto h = nlohmann::json::parse(get("h"), nullptr, false);
      if (h.is_object())
        for (auto& [k, v] : h.items()) headers.emplace_back(k, v.is_string() ? v.get<std::string>() : v.dump());
      g_hash_table_unref(params);
    }
  }

  Window* window = app.window_for_webview(request.webview);
  if (!window || !call_allowed(command, given_key, request.header("Origin"), app.ipc_names().app_scheme)) {
    reply.error(acl_refusal(command));
    return;
  }
  std::string label = window->label();
  const bool small = kind != "bytes";  // JSON arguments are short texts; raw bytes may be a whole file
  auto dispatch = [&app, &handler, reply, command = std::move(command), kind = std::move(kind),
                   headers = std::move(headers), label = std::move(label)](std::optional<std::string> body) mutable {
    IpcCall call{std::move(command), nlohmann::json(), std::move(headers), std::move(label), &app, reply};
    if (!body) {
      reply.error("the data of the call could not be read");
      return;
    }
    if (kind == "bytes") {
      call.payload = std::move(*body);
    } else if (!body->empty()) {
      call.payload = nlohmann::json::parse(*body, nullptr, false);
      if (std::get<0>(call.payload).is_discarded()) {
        reply.error("invalid JSON payload");
        return;
      }
    }
    run_call(handler, call);
  };
  read_request_body(request, small, std::min<size_t>(size_hint, kMaxHint), std::move(dispatch));
}

}  // namespace ipc
}  // namespace platform
