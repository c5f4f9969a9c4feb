#pragma once
// The checks and small texts of control requests, as plain functions.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "control/control.h"
#include "platform/net/http_server.h"

namespace control {

inline constexpr std::size_t kMaxBody = 4 * 1024 * 1024;
inline constexpr std::size_t kMaxSessions = 32;
inline constexpr std::size_t kMaxSessionName = 64;
inline constexpr int kMaxDepth = 128;

// The value of the first header of that name (ASCII case-insensitive), copied.
std::optional<std::string> header_value(const platform::httpd::HeaderList& headers, std::string_view name);

// `Host` lower-cased must be "127.0.0.1:PORT" or "localhost:PORT" (PORT in decimal).
bool host_allowed(std::string_view host, std::uint16_t port);

// "application/json", or longer and beginning with "application/json;" or "application/json ",
// ASCII case-insensitive.
bool content_type_allowed(std::string_view content_type);

// The token after exactly "Bearer " (capital B, one blank); none for anything else.
std::optional<std::string_view> bearer_candidate(const std::optional<std::string>& authorization);

// Equal tokens, in a time that depends only on the length; an empty stored token matches none.
bool token_matches(std::string_view stored, std::string_view candidate);

// The `X-Orlith-Session` value, or "control" when there is none.
std::string control_session_name(const std::optional<std::string>& header);
// The first 64 characters, then only ASCII letters, digits, "_" and "-" of them, in order.
std::string sanitize_session_name(std::string_view name);

// The key with the smallest last use (the first in the table's order on a tie); none when empty.
std::optional<std::string> oldest_session(const SessionTable& sessions);

// {"error":{"code":C,"message":M},"id":ID,"jsonrpc":"2.0"}
nlohmann::json rpc_error(const nlohmann::json& id, int code, std::string_view message);

// `error.code` of a hub answer when it is an integer within the signed 64-bit range.
std::optional<std::int64_t> answer_error_code(const nlohmann::json& answer);

// JSON written compact with object keys ascending at every level.
std::string compact_json(const nlohmann::json& value);

// One JSON document, nesting at most 128 levels; none when it is not.
std::optional<nlohmann::json> parse_message(std::string_view body);

// The script handed to the hub window for one relayed message, which it carries as a JSON text.
std::string relay_script(std::uint64_t id, const nlohmann::json& message, std::string_view session_key);

}  // namespace control
