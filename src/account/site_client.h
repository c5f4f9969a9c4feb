#pragma once
// The web site's account API: the client with its settings, the four calls, and readers of the
// answers that never fail on a malformed body (missing members read as null).
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/net/http_client.h"
#include "platform/result.h"

namespace account {

inline constexpr std::size_t kAccountBodyLimit = 10 * 1024 * 1024;

// The calling thread's client of the web site, so that the calls of one worker share its
// connections.
platform::http::Client& http_agent();
// A failure to reach the site, as the page gets it: the code "network" and what went wrong.
platform::Error network_error(const std::string& description);

// The answer body as JSON: null when it was not read whole, is longer than 10 MiB, is not JSON
// or nests deeper than any answer of the site does.
nlohmann::json read_json_body(const platform::http::Response& answer);
// The same rules for a body of any length (the sync API's answers go up to 200 MiB).
nlohmann::json parse_json_body(const std::string& body);
// A member of an object; null for anything that is not an object or has no such member.
const nlohmann::json& member(const nlohmann::json& value, const char* key);
// A JSON number written as a non-negative whole number that fits 64 bits.
std::optional<std::uint64_t> json_integer(const nlohmann::json& value);
std::optional<std::string> json_string(const nlohmann::json& value);
// The top-level `code` when it is a string.
std::optional<std::string> answer_code(const nlohmann::json& body);

// The pause after a "slow_down" answer.
std::uint64_t slow_down_pause(std::uint64_t pause, const nlohmann::json& body);

// The four calls. Errors are transport failures with the client's description.
platform::Result<platform::http::Response> request_device_code(platform::http::Client& client,
                                                              const std::string& base_url,
                                                              const std::string& client_name);
platform::Result<platform::http::Response> request_device_token(platform::http::Client& client,
                                                               const std::string& base_url,
                                                               const std::string& device_code);
// {"email":..,"name":..} of the signed-in user; an error for a transport failure or a status
// other than 200.
platform::Result<nlohmann::json> fetch_profile(const std::string& base_url, const std::string& token);
// Whether the site let the token go (below 300, or 401 for a token already invalid).
bool remote_logout(const std::string& base_url, const std::string& token);

// Whether an address lies on the web site: the base URL itself or below it after a "/".
bool lies_on_site(const std::string& uri, const std::string& base_url);

}  // namespace account
