/*
 * Relays a page's request to the web site with the stored sign-in token attached and returns the
 * answer as one binary frame. The method, path and content type are checked before anything is
 * queued; the call then moves into a blocking job that loads the token, sends the request and
 * replies. A 401 that names a dead token also removes that token and pushes the signed-out status
 * to the pages.
 */
#include "account/cloud.h"

#include <nlohmann/json.hpp>

#include "account/account.h"
#include "account/commands.h"
#include "account/keyring.h"
#include "account/site_client.h"
#include "platform/app.h"
#include "platform/json.h"

namespace account {

bool header_value_ok(std::string_view value) {
  for (unsigned char c : value)
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  return true;
}

// A value with a forbidden byte counts as absent: such a method falls back to GET, such a path is
// answered "missing path", and such a content type becomes the default. An empty value passes as
// present.
std::optional<std::string> present_header(const platform::IpcCall& call, std::string_view name) {
  auto v = call.header(name);
  if (!v || !header_value_ok(*v)) return std::nullopt;
  return v;
}

std::optional<std::string> read_content_type_header(const platform::IpcCall& call) {
  return present_header(call, "x-ox-content-type");
}

std::string default_content_type(const std::optional<std::string>& value) {
  return value.value_or("application/octet-stream");
}

bool path_is_visible_ascii(std::string_view path) {
  for (unsigned char c : path)
    if (c < 0x21 || c > 0x7E) return false;
  return true;
}

bool cloud_path_allowed(std::string_view path) {
  // The profile path must match exactly or go on with "?", so "/api/v1/menu" is refused although
  // it begins with "/api/v1/me".
  if (!(path.starts_with("/api/v1/sync/") || path == "/api/v1/me" || path.starts_with("/api/v1/me?"))) return false;
  if (path.find("..") != std::string_view::npos) return false;
  if (path.find('#') != std::string_view::npos) return false;
  if (path.find('\\') != std::string_view::npos) return false;
  // Lower-casing a copy lets one spelling catch both: "/api/v1/sync/%2E%2E/x" has no literal "..",
  // but its copy contains "%2e".
  std::string lower(path);
  for (auto& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const char* encoded : {"%2e", "%2f", "%5c"})
    if (lower.find(encoded) != std::string::npos) return false;
  return path_is_visible_ascii(path);
}

std::string copied_headers_json(const platform::http::Response& answer) {
  nlohmann::json out = nlohmann::json::object();  // keys in ascending order
  // Absent or unprintable headers are left out; when none remain the result is "{}", so the frame
  // still carries valid JSON.
  for (const char* name : {"content-type", "x-orlith-version", "x-orlith-sha256", "retry-after"})
    if (auto v = answer.header(name); v && header_value_ok(*v)) out[name] = *v;
  return platform::compact_json(out);
}

std::string cloud_reply_frame(long status, const std::string& headers_json, const std::string& body) {
  std::string frame;
  frame.reserve(6 + headers_json.size() + body.size());
  const auto s = static_cast<std::uint16_t>(status);
  const auto n = static_cast<std::uint32_t>(headers_json.size());
  // Status 200 with headers "{}" gives the bytes 00 C8 00 00 00 02. The body has no length field:
  // it starts at 6 plus the header length and runs to the end.
  const char head[6] = {static_cast<char>(s >> 8),  static_cast<char>(s & 0xFF),        static_cast<char>(n >> 24),
                        static_cast<char>(n >> 16 & 0xFF), static_cast<char>(n >> 8 & 0xFF), static_cast<char>(n & 0xFF)};
  frame.append(head, 6).append(headers_json).append(body);
  return frame;
}

platform::Error not_signed_in_error(const std::string& host) { return {"signed_out", "sign in to " + host + " first"}; }

void ox_cloud_request(platform::IpcCall& call, platform::App& app, std::shared_ptr<Account> acct) {
  if (!acct->enabled()) return call.responder.error(sign_in_off());
  std::string method = "GET";
  if (auto m = present_header(call, "x-ox-method")) {
    method = *m;
    for (auto& c : method)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  auto path = present_header(call, "x-ox-path");
  if (!path) return call.responder.error("missing path");
  if (!cloud_path_allowed(*path)) return call.responder.error(platform::Error{"not_allowed", "only the sync API"});
  auto content_type = default_content_type(read_content_type_header(call));
  // The body stays with the call; the job below owns the call.
  app.runtime().spawn_blocking([&app, acct, call = std::move(call), method = std::move(method), path = std::move(*path),
                                content_type = std::move(content_type)]() mutable {
    // Refers into the call this job owns, so it stays valid until the job ends.
    const auto& reply = call.responder;
    auto token = load_token(*acct);
    if (!token) return reply.error(not_signed_in_error(acct->host()));
    platform::http::Request request;
    request.url = acct->base_url() + path;
    request.bearer_token = *token;
    request.body_limit = kSyncBodyLimit;
    if (method == "POST") {
      request.method = "POST";
      // The bridge sends every body as bytes, JSON included, with its type in the headers.
      if (const auto* bytes = call.bytes()) request.body = *bytes;
      request.headers.emplace_back("Content-Type", content_type);
    } else if (method != "GET") {
      // Reached only after the token was loaded, so a signed-out caller gets the signed_out error
      // first, whatever the method.
      return reply.error("only GET and POST");
    }
    auto sent = http_agent().send(request);
    if (!sent) return reply.error(network_error(sent.error().message));
    auto& answer = sent.value();
    const std::string headers = copied_headers_json(answer);
    // An answer whose body failed is reported as a network error before its status is looked at,
    // so even a 401 leaves the token in place here.
    if (answer.body_error) return reply.error(network_error(*answer.body_error));
    if (answer.status == 401) {
      // A body that is not JSON yields no code, which matches none of the four below; the 401 is
      // then just passed on.
      const auto code = answer_code(parse_json_body(answer.body));
      // The answer speaks of the token that was sent: one that a sign-in stored while the
      // request was on its way stays, and so does its status.
      if ((code == "token_revoked" || code == "token_expired" || code == "invalid_token" ||
           code == "account_inactive") &&
          load_token(*acct) == token) {
        delete_token(*acct);
        push_account_status(*acct, app,
                            signed_out("revoked", "This computer was signed out on " + acct->host() +
                                                      ". Sign in again to use your cloud drawings; nothing on this "
                                                      "computer was lost."));
      }
    }
    // Error statuses from the site, 401 included, also travel as frames; the page reads them from
    // the first two bytes.
    reply.bytes(cloud_reply_frame(answer.status, headers, answer.body));
  });
}

}  // namespace account
