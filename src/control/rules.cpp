#include "control/rules.h"

#include <charconv>
#include <limits>
#include <system_error>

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

// Counts nesting while the DOM is built, and stops the parse past the limit.
class DepthLimitedSax : public nlohmann::detail::json_sax_dom_parser<nlohmann::json> {
 public:
  using Base = nlohmann::detail::json_sax_dom_parser<nlohmann::json>;
  explicit DepthLimitedSax(nlohmann::json& out) : Base(out, false) {}

  bool start_object(std::size_t n) { return enter() && Base::start_object(n); }
  bool end_object() { return leave() && Base::end_object(); }
  bool start_array(std::size_t n) { return enter() && Base::start_array(n); }
  bool end_array() { return leave() && Base::end_array(); }
  template <class Exception>
  bool parse_error(std::size_t position, const std::string& token, const Exception& ex) {
    overflow = ex.id == 406;  // a number beyond a double's range: JSON all the same
    return Base::parse_error(position, token, ex);
  }

  bool overflow = false;

 private:
  bool enter() { return ++depth_ <= kMaxDepth; }
  bool leave() {
    --depth_;
    return true;
  }
  int depth_ = 0;
};

bool digit(char c) { return c >= '0' && c <= '9'; }

// Whether the text is one JSON number, -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?, whose
// magnitude is beyond the largest double.
bool overflowing_number(std::string_view n) {
  std::size_t i = 0;
  auto digits = [&] {
    const std::size_t from = i;
    while (i < n.size() && digit(n[i])) ++i;
    return i > from;
  };
  if (i < n.size() && n[i] == '-') ++i;
  if (i >= n.size() || !digit(n[i])) return false;
  if (n[i] == '0')
    ++i;
  else
    digits();
  if (i < n.size() && n[i] == '.' && (++i, !digits())) return false;
  if (i < n.size() && (n[i] == 'e' || n[i] == 'E')) {
    ++i;
    if (i < n.size() && (n[i] == '+' || n[i] == '-')) ++i;
    if (!digits()) return false;
  }
  if (i != n.size()) return false;
  double value;
  const auto [end, error] = std::from_chars(n.data(), n.data() + n.size(), value);
  if (error != std::errc::result_out_of_range) return false;
  // Out of range either way: too large when the first significant digit stands at or before
  // the decimal point once the exponent is applied, too small (read as zero) otherwise.
  const std::size_t start = n[0] == '-' ? 1 : 0;
  const std::size_t exp_at = n.find_first_of("eE");
  const std::string_view mantissa = n.substr(start, exp_at == std::string_view::npos ? n.npos : exp_at - start);
  long long exponent = 0;
  if (exp_at != std::string_view::npos) {
    std::string_view e = n.substr(exp_at + 1);
    const bool negative = e[0] == '-';
    if (e[0] == '+' || e[0] == '-') e.remove_prefix(1);
    for (char c : e) exponent = std::min(exponent * 10 + (c - '0'), 1'000'000'000LL);
    if (negative) exponent = -exponent;
  }
  const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
  const std::size_t first = mantissa.find_first_not_of("0.");
  if (first == std::string_view::npos) return false;  // zero
  const long long place = first < point ? static_cast<long long>(point - first) - 1
                                        : -static_cast<long long>(first - point);
  return place + exponent >= 0;
}

// The body with every number that a double cannot hold written as null, which is also what
// such a number is written as again; strings are left as they are.
std::string without_overflowing_numbers(std::string_view body) {
  std::string out;
  out.reserve(body.size());
  std::size_t i = 0;
  while (i < body.size()) {
    const char c = body[i];
    if (c == '"') {
      const std::size_t from = i++;
      while (i < body.size() && body[i] != '"') i += body[i] == '\\' ? 2 : 1;
      i = std::min(i + 1, body.size());
      out.append(body.substr(from, i - from));
    } else if (c == '-' || digit(c)) {
      const std::size_t from = i;
      while (i < body.size() && (digit(body[i]) || std::string_view("+-.eE").find(body[i]) != std::string_view::npos))
        ++i;
      const std::string_view number = body.substr(from, i - from);
      if (overflowing_number(number))
        out.append("null");
      else
        out.append(number);
    } else {
      out.push_back(c);
      ++i;
    }
  }
  return out;
}

std::optional<nlohmann::json> parse_json(std::string_view body, bool& overflow) {
  nlohmann::json out;
  DepthLimitedSax sax(out);
  const bool ok = nlohmann::json::sax_parse(body, &sax, nlohmann::json::input_format_t::json, true);
  overflow = sax.overflow;
  if (!ok || sax.is_errored()) return std::nullopt;
  return out;
}

}  // namespace

std::optional<std::string> header_value(const platform::httpd::HeaderList& headers, std::string_view name) {
  return platform::find_header(headers, name);
}

bool host_allowed(std::string_view host, std::uint16_t port) {
  const std::string lower = ascii_lower(host);
  const std::string suffix = ":" + std::to_string(port);
  return lower == "127.0.0.1" + suffix || lower == "localhost" + suffix;
}

bool content_type_allowed(std::string_view content_type) {
  const std::string lower = ascii_lower(content_type);
  if (lower == "application/json") return true;
  return lower.size() > 16 && (lower.starts_with("application/json;") || lower.starts_with("application/json "));
}

std::optional<std::string_view> bearer_candidate(const std::optional<std::string>& authorization) {
  if (!authorization || authorization->size() < 7 || !authorization->starts_with("Bearer ")) return std::nullopt;
  return std::string_view(*authorization).substr(7);
}

bool token_matches(std::string_view stored, std::string_view candidate) {
  if (stored.empty() || stored.size() != candidate.size()) return false;
  // Every byte pair is looked at: the time depends on the length only, never on where the
  // first difference lies.
  volatile unsigned char diff = 0;
  for (std::size_t i = 0; i < stored.size(); ++i) diff = diff | static_cast<unsigned char>(stored[i] ^ candidate[i]);
  return diff == 0;
}

std::string control_session_name(const std::optional<std::string>& header) { return header ? *header : "control"; }

std::string sanitize_session_name(std::string_view name) {
  // 64 characters are counted as UTF-8 lead bytes before any filtering.
  std::size_t end = 0, chars = 0;
  while (end < name.size()) {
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
  return oldest->first;
}

nlohmann::json rpc_error(const nlohmann::json& id, int code, std::string_view message) {
  return {{"error", {{"code", code}, {"message", message}}}, {"id", id}, {"jsonrpc", "2.0"}};
}

std::optional<std::int64_t> answer_error_code(const nlohmann::json& answer) {
  if (!answer.is_object()) return std::nullopt;
  auto error = answer.find("error");
  if (error == answer.end() || !error->is_object()) return std::nullopt;
  auto code = error->find("code");
  if (code == error->end()) return std::nullopt;
  if (code->is_number_integer() && !code->is_number_unsigned()) return code->get<std::int64_t>();
  if (code->is_number_unsigned() &&
      code->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return static_cast<std::int64_t>(code->get<std::uint64_t>());
  return std::nullopt;
}

std::string compact_json(const nlohmann::json& value) {
  // nlohmann::json keeps object members sorted by name, so the order comes with the value.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<nlohmann::json> parse_message(std::string_view body) {
  // The JSON reader would skip a byte-order mark; it is not white space, so the body is not JSON.
  if (body.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  bool overflow = false;
  auto parsed = parse_json(body, overflow);
  // The reader refuses numbers a double cannot hold, which the grammar allows: read again with
  // each of them as null.
  if (!parsed && overflow) parsed = parse_json(without_overflowing_numbers(body), overflow);
  return parsed;
}

std::string relay_script(std::uint64_t id, const nlohmann::json& message, std::string_view session_key) {
  const std::string n = std::to_string(id);
  std::string s;
  s.append("window.__oxDesktopControl?window.__oxDesktopControl(")
      .append(n)
      .append(",")
      // As a JSON text that the page parses: in an object literal a member named __proto__
      // would set the prototype instead of being a member.
      .append(compact_json(nlohmann::json(compact_json(message))))
      .append(",{id:")
      .append(compact_json(nlohmann::json(std::string(session_key))))
      .append("}):window.__oxInvoke('ox_control_reply',{id:")
      .append(n)
      .append(",answer:null,missing:true})");
  return s;
}

}  // namespace control
