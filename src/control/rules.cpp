#include "control/rules.h"

#include <limits>

#include "config/names.h"
#include "platform/json.h"
#include "platform/scheme.h"

namespace control {
namespace {

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool session_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

}  // namespace

std::optional<std::string> header_value(const platform::httpd::HeaderList& headers, std::string_view name) {
  return platform::find_header(headers, name);
}

bool host_allowed(std::string_view host, std::uint16_t port) {
  const std::string lower = ascii_lower(host);
  const std::string suffix = ":" + std::to_string(port);
  // The port is required, and other loopback spellings such as "[::1]:47615" do not match.
  return lower == "127.0.0.1" + suffix || lower == "localhost" + suffix;
}

bool content_type_allowed(std::string_view content_type) {
  const std::string lower = ascii_lower(content_type);
  if (lower == "application/json") return true;
  // The bare type is 16 characters long. "application/json; charset=utf-8" passes, while
  // "application/jsonp" is longer too but has neither ";" nor a blank after the type.
  return lower.size() > 16 && (lower.starts_with("application/json;") || lower.starts_with("application/json "));
}

std::optional<std::string_view> bearer_candidate(const std::optional<std::string>& authorization) {
  if (!authorization || authorization->size() < 7 || !authorization->starts_with("Bearer ")) return std::nullopt;
  // The view points into the caller's string, which must outlive it. "Bearer " alone gives an
  // empty candidate, which token_matches turns down.
  return std::string_view(*authorization).substr(7);
}

bool token_matches(std::string_view stored, std::string_view candidate) {
  if (stored.empty() || stored.size() != candidate.size()) return false;
  // Every byte pair is looked at: the time depends on the length only, never on where the
  // first difference lies.
  volatile unsigned char diff = 0;
  // XOR gives 0 for equal bytes and OR keeps any bit that ever differed. `volatile` keeps the loop
  // from being shortened once the result is settled.
  for (std::size_t i = 0; i < stored.size(); ++i) diff = diff | static_cast<unsigned char>(stored[i] ^ candidate[i]);
  return diff == 0;
}

std::string control_session_name(const std::optional<std::string>& header) { return header ? *header : "control"; }

std::string sanitize_session_name(std::string_view name) {
  // 64 characters are counted as UTF-8 lead bytes before any filtering.
  std::size_t end = 0, chars = 0;
  while (end < name.size()) {
    // Continuation bytes (10xxxxxx) are not counted, so the cut falls before the 65th character
    // and never inside one. Sixty-four "é" followed by "a" keep 128 bytes, lose the "a", and the
    // filter then leaves an empty name.
    if ((static_cast<unsigned char>(name[end]) & 0xC0) != 0x80) {
      if (chars == kMaxSessionName) break;
      ++chars;
    }
    ++end;
  }
  std::string out;
  for (char c : name.substr(0, end))
    if (session_char(c)) out.push_back(c);
  return out;
}

std::optional<std::string> oldest_session(const SessionTable& sessions) {
  const SessionTable::value_type* oldest = nullptr;
  for (const auto& entry : sessions)
    if (!oldest || entry.second < oldest->second) oldest = &entry;
  if (!oldest) return std::nullopt;
  // The key is copied, so the caller may erase the entry by it.
  return oldest->first;
}

nlohmann::json rpc_error(const nlohmann::json& id, int code, std::string_view message) {
  // nlohmann::json reads a braced list of pairs that each begin with a string as an object, here
  // at both levels.
  return {{"error", {{"code", code}, {"message", message}}}, {"id", id}, {"jsonrpc", "2.0"}};
}

std::optional<std::int64_t> answer_error_code(const nlohmann::json& answer) {
  if (!answer.is_object()) return std::nullopt;
  auto error = answer.find("error");
  if (error == answer.end() || !error->is_object()) return std::nullopt;
  auto code = error->find("code");
  if (code == error->end()) return std::nullopt;
  // is_number_integer() is also true for unsigned values, hence the second test. The parser stores
  // -32002 as signed and 32002 as unsigned; 1.0 is a float and gives none.
  if (code->is_number_integer() && !code->is_number_unsigned()) return code->get<std::int64_t>();
  if (code->is_number_unsigned() &&
      code->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return static_cast<std::int64_t>(code->get<std::uint64_t>());
  return std::nullopt;
}

std::string compact_json(const nlohmann::json& value) {
  // nlohmann::json keeps object members sorted by name, so the order comes with the value.
  return platform::compact_json(value);
}

std::optional<nlohmann::json> parse_message(std::string_view body) {
  // JSON-RPC says nothing of members named twice: the later one stands. A number beyond a
  // double's range is JSON all the same: it reads as an infinity, which is written as null.
  auto read = platform::read_json(body, platform::JsonRules<nlohmann::json>::later_wins(kMaxDepth));
  if (!read.is_json()) return std::nullopt;
  return std::move(read.value);
}

std::string relay_script(std::uint64_t id, const nlohmann::json& message, std::string_view session_key) {
  const std::string n = std::to_string(id);
  std::string s;
  s.append("window.")
      .append(config::kControlHook)
      .append("?window.")
      .append(config::kControlHook)
      .append("(")
      .append(n)
      .append(",")
      // As a JSON text that the page parses: in an object literal a member named __proto__
      // would set the prototype instead of being a member.
      .append(platform::quote_json(compact_json(message)))
      .append(",{id:")
      .append(platform::quote_json(session_key))
      .append("}):window.")
      .append(config::kInvokeName)
      .append("('ox_control_reply',{id:")
      .append(n)
      .append(",answer:null,missing:true})");
  return s;
}

}  // namespace control
