#include "updates/updates.h"

#include <nlohmann/json.hpp>

#include "platform/app.h"
#include "platform/args.h"
#include "platform/atomic_file.h"
#include "platform/file_read.h"
#include "platform/json.h"

namespace updates {
namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The length of the UTF-8 sequence for c (c at most U+FFFF is all White_Space needs).
size_t utf8_length(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : 3; }

// The code point that a well-formed sequence of up to three bytes at s encodes, or 0.
char32_t decode_at(std::string_view s) {
  const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  if (s.empty()) return 0;
  if (b(0) < 0x80) return b(0);
  if ((b(0) & 0xE0) == 0xC0 && s.size() >= 2 && (b(1) & 0xC0) == 0x80) return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
  if ((b(0) & 0xF0) == 0xE0 && s.size() >= 3 && (b(1) & 0xC0) == 0x80 && (b(2) & 0xC0) == 0x80)
    return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
  return 0;
}

// The code point that ends at the end of s, when it is one of at most three bytes.
std::optional<char32_t> last_code_point(std::string_view s) {
  for (size_t n = 1; n <= 3 && n <= s.size(); ++n) {
    const auto tail = s.substr(s.size() - n);
    const char32_t c = decode_at(tail);
    if (c && utf8_length(c) == n) return c;
    if ((static_cast<unsigned char>(tail[0]) & 0xC0) != 0x80) break;  // a lead byte that did not fit
  }
  return std::nullopt;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  while (!text.empty()) {
    const char32_t c = decode_at(text);
    if (!c || !is_white_space(c)) break;
    text.remove_prefix(utf8_length(c));
  }
  while (!text.empty()) {
    auto c = last_code_point(text);
    if (!c || !is_white_space(*c)) break;
    text.remove_suffix(utf8_length(*c));
  }
  return text;
}

std::optional<UpdateConfig> usable_feed(const std::optional<UpdateConfig>& config) {
  if (!config || !config->endpoint.starts_with("https://")) return std::nullopt;
  if (trim_white_space(config->pubkey).empty()) return std::nullopt;
  return config;
}

std::optional<bool> read_prefs(std::string_view bytes) {
  using nlohmann::json;
  // A second `auto` makes the file unreadable; other members are ignored, also when repeated.
  const platform::JsonRules<json> rules{
      128, [](std::size_t depth, std::string_view name, const json&) { return depth > 1 || name != "auto"; }};
  const auto parsed = platform::parse_json(bytes, rules);
  if (!parsed) return std::nullopt;
  struct Prefs {
    std::optional<bool> on;
  };
  namespace args = platform::args;
  static constexpr args::Member<Prefs> kMembers[] = {
      args::member<&Prefs::on, args::to_nullable<args::to_bool>>("auto")};
  auto prefs = args::read_struct(*parsed, "Prefs", kMembers);
  return prefs ? prefs.value().on : std::nullopt;  // an `auto` of another kind is no choice either
}

std::string prefs_bytes(bool on) { return on ? R"({"auto":true})" : R"({"auto":false})"; }

std::shared_ptr<Updates> make_updates(const std::optional<UpdateConfig>& config,
                                      std::optional<std::filesystem::path> file) {
  auto up = std::make_shared<Updates>();
  up->file = std::move(file);
  up->feed = usable_feed(config);
  if (up->file) {
    const auto text = platform::read_state_file(*up->file);
    if (!text.error) up->prefs = read_prefs(text.data);
  }
  return up;
}

bool auto_enabled(Updates& up) {
  if (!up.feed) return false;
  std::lock_guard lock(up.prefs_mutex);
  return up.prefs.value_or(up.feed->auto_check);
}

std::string status_json(Updates& up) {
  const bool available = up.feed.has_value();
  return std::string(R"({"available":)") + (available ? "true" : "false") + R"(,"auto":)" +
         (auto_enabled(up) ? "true" : "false") + "}";
}

std::string set_auto(Updates& up, bool on) {
  {
    std::lock_guard lock(up.prefs_mutex);
    up.prefs = on;
    if (up.file) {
      std::error_code ec;
      std::filesystem::create_directories(up.file->parent_path(), ec);
      (void)platform::replace_file(up.file->string(), prefs_bytes(on));
    }
  }
  return status_json(up);
}

void ox_updates_status(const platform::IpcResponder& reply, Updates& up) { reply.json_text(status_json(up)); }

void ox_updates_set_auto(const platform::IpcResponder& reply, platform::Arg<"on", bool> on, Updates& up) {
  reply.json_text(set_auto(up, *on));
}

}  // namespace updates
