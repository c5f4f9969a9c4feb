/*
 * Makes the sign-in's calls to the web site and reads the JSON that comes back. Requests go out
 * through a client belonging to the calling thread. The readers turn a broken body, a missing key
 * or a wrong type into null or nullopt, so callers can chain lookups through nested objects and
 * decide on a fallback only at the end.
 */
#include "account/site_client.h"

#include "account/settings.h"
#include "config/version.h"
#include "platform/json.h"

namespace account {
namespace {

using platform::http::Request;
using platform::http::Response;

// No answer of the site nests anywhere near this deep; a body that does would only cost stack
// when its values are written again.
constexpr std::size_t kMaxDepth = 256;

// Lives for the whole program because member() hands out references to it.
const nlohmann::json kNull;

// The JSON text is written into the caller's string, which stays in scope until the send has
// returned.
Request json_post(const std::string& url, const nlohmann::json& body, std::string& text) {
  text = platform::compact_json(body);
  Request r;
  r.method = "POST";
  r.url = url;
  r.headers = {{"Content-Type", "application/json; charset=utf-8"}};
  r.body = text;
  r.body_limit = kAccountBodyLimit;
  return r;
}

}  // namespace

// Take the client on the thread that uses it and don't pass the reference to another: it ends with
// its own thread.
platform::http::Client& http_agent() {
  // One per thread, for the thread's life: a client's connections are reused by its later calls
  // alone, and a client serves one call at a time.
  thread_local platform::http::Client client(
      platform::http::Identity{config::kUserAgent, "the sign-in token is sent over https only"});
  return client;
}

platform::Error network_error(const std::string& description) { return {"network", description}; }

nlohmann::json parse_json_body(const std::string& body) {
  // A member named twice keeps the later value, as a reader of the site's answers expects.
  return platform::parse_json(body, platform::JsonRules<nlohmann::json>::later_wins(kMaxDepth)).value_or(nullptr);
}

// A failed, oversized or malformed body all read as null, so to callers they look like an answer
// without the expected keys.
nlohmann::json read_json_body(const Response& answer) {
  if (answer.body_error || answer.body.size() > kAccountBodyLimit) return nullptr;
  return parse_json_body(answer.body);
}

// The result points into value or at the shared null, so it must not outlive value. A lookup in a
// non-object gives null, which makes member(member(body, "data"), "user") work even when "data" is
// absent.
const nlohmann::json& member(const nlohmann::json& value, const char* key) {
  if (!value.is_object()) return kNull;
  auto it = value.find(key);
  return it == value.end() ? kNull : *it;
}

// Negative numbers, floating-point values and numbers written as strings give nothing, so the
// caller's default applies.
std::optional<std::uint64_t> json_integer(const nlohmann::json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return value.get<std::uint64_t>();
  return std::nullopt;
}

std::optional<std::string> json_string(const nlohmann::json& value) {
  if (!value.is_string()) return std::nullopt;
  return value.get<std::string>();
}

std::optional<std::string> answer_code(const nlohmann::json& body) { return json_string(member(body, "code")); }

// The pause grows by at least one second each time: from 5, no interval gives 10, an interval of 3
// gives 6 and one of 30 gives 30. The polling loop caps the result, which also keeps these
// additions from overflowing.
std::uint64_t slow_down_pause(std::uint64_t pause, const nlohmann::json& body) {
  const std::uint64_t asked = json_integer(member(body, "interval")).value_or(pause + 5);
  return std::max(pause + 1, asked);
}

platform::Result<Response> request_device_code(platform::http::Client& client, const std::string& base_url,
                                               const std::string& client_name) {
  std::string text;
  // nlohmann's objects keep their keys in ascending order: client_name, platform.
  return client.send(json_post(base_url + "/api/v1/device/code",
                               {{"client_name", client_name}, {"platform", "linux"}}, text));
}

platform::Result<Response> request_device_token(platform::http::Client& client, const std::string& base_url,
                                                const std::string& device_code) {
  std::string text;
  return client.send(json_post(base_url + "/api/v1/device/token", {{"device_code", device_code}}, text));
}

platform::Result<nlohmann::json> fetch_profile(const std::string& base_url, const std::string& token) {
  Request r;
  r.url = base_url + "/api/v1/me";
  r.bearer_token = token;
  r.body_limit = kAccountBodyLimit;
  auto answer = http_agent().send(r);
  if (!answer) return platform::Error{answer.error()};
  if (answer.value().status != 200) return platform::Error{"status " + std::to_string(answer.value().status)};
  const auto body = read_json_body(answer.value());
  const auto& user = member(member(body, "data"), "user");
  // The values are copied, so the profile outlives the parsed body. Missing ones become null and
  // the call still succeeds.
  return nlohmann::json{{"email", member(user, "email")}, {"name", member(user, "name")}};
}

bool remote_logout(const std::string& base_url, const std::string& token) {
  Request r;
  r.method = "POST";
  r.url = base_url + "/api/v1/logout";
  r.bearer_token = token;
  r.body_limit = kAccountBodyLimit;
  auto answer = http_agent().send(r);
  if (!answer) return false;
  const long status = answer.value().status;
  // A 401 counts as done, since the site no longer accepts that token. Other statuses from 300 up,
  // like no answer at all, give false, and sign-out then tells the person where to remove the
  // sign-in.
  return status < 300 || status == 401;
}

bool lies_on_site(const std::string& uri, const std::string& base_url) {
  // The character after the base must be "/", since a longer host name can begin with the same
  // text: base + "/device" passes, base + ".other/device" does not.
  return uri == base_url || (uri.starts_with(base_url) && uri[base_url.size()] == '/');
}

}  // namespace account
