#pragma once
// The application context: the program's fixed identity and icon.
#include "config/version.h"
#include "platform/context.h"

namespace config {

inline constexpr const char* kProductName = "Orlith";
inline constexpr const char* kIdentifier = "org.orlith.desktop";

platform::AppContext generated_context();

}  // namespace config
