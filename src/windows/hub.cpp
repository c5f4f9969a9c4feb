/*
 * Gates hub commands by mode, then label: outside suite mode even `main` is refused.
 */
#include "windows/hub.h"

namespace windows {

std::optional<std::string> require_hub(std::string_view label, bool on) {
  if (!on) return "off: not the suite";
  if (label == "main") return std::nullopt;
  return "not_allowed: only the hub";
}

}  // namespace windows
