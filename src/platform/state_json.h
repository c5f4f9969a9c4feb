#pragma once
// The one way the shell reads the JSON files it keeps (state and configuration): the whole file,
// one JSON text, no exceptions. Anything else (a missing or unreadable file, broken JSON, a
// byte-order mark, a NUL byte) reads as nothing, and the owner takes its defaults.
#include <filesystem>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/file_read.h"

namespace platform {

// False for texts that the parser would misread: it skips a byte-order mark (which is not white
// space) and may take a NUL byte for the end of the text.
inline bool parsable_json_text(std::string_view bytes) {
  return !bytes.starts_with("\xEF\xBB\xBF") && bytes.find('\0') == std::string_view::npos;
}

// The parsed value, or a discarded one (is_discarded()) when bytes are not one JSON text.
template <class Json = nlohmann::json>
Json parse_state_json(std::string_view bytes, typename Json::parser_callback_t callback = nullptr) {
  if (!parsable_json_text(bytes)) return Json(nlohmann::detail::value_t::discarded);
  return Json::parse(bytes.begin(), bytes.end(), callback, /*allow_exceptions=*/false);
}

// The file's value; nullopt when it cannot be read or is not one JSON text.
template <class Json = nlohmann::json>
std::optional<Json> read_state_json(const std::filesystem::path& file) {
  auto read = read_whole_file(file.string(), false);
  if (read.error) return std::nullopt;
  Json value = parse_state_json<Json>(read.data);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

}  // namespace platform
