#pragma once
// The hub gate: commands that only the suite's hub window may call.
#include <optional>
#include <string>
#include <string_view>

namespace windows {

// Passes (nullopt) for the window `main` in suite mode; otherwise the refusal text.
std::optional<std::string> require_hub(std::string_view label, bool on);

}  // namespace windows
