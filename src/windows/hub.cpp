/*
 * Builds the suite's two refusals and a gate that tests suite mode before the label, so outside it
 * even `main` gets "off".
 */
#include "windows/hub.h"

#include "config/names.h"

namespace windows {

platform::Error off_suite() { return {"off", "not the suite"}; }

platform::Error hub_only() { return {"not_allowed", "only the hub"}; }

std::optional<platform::Error> require_hub(std::string_view label, bool on) {
  if (!on) return off_suite();
  if (label == config::kMainLabel) return std::nullopt;
  return hub_only();
}

}  // namespace windows
