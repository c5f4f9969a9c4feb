#pragma once
// The suite's gates: commands of the suite, and those that only its hub window may call.
#include <optional>
#include <string_view>

#include "platform/result.h"

namespace windows {

// The refusal of a suite command outside suite mode: "off: not the suite".
platform::Error off_suite();

// The refusal of a window other than the hub: "not_allowed: only the hub".
platform::Error hub_only();

// Passes (nullopt) for the window `main` in suite mode; otherwise the refusal.
std::optional<platform::Error> require_hub(std::string_view label, bool on);

}  // namespace windows
