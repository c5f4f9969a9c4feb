#pragma once
// Window labels of the suite and the rules on what a hub may ask to open.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace windows {

// The hub's own app: the app of the window `main`.
inline constexpr std::string_view kHubApp = "loftra";

// The start of every app window's label.
inline constexpr std::string_view kAppLabelPrefix = "app-";

// "main" gives the hub app; "app-" + app + "-" + number (an unsigned 32-bit decimal, one
// optional "+") gives app, which may be empty or hold "-" itself; any other label gives nothing.
std::optional<std::string> app_of_label(std::string_view label);

// The label of app window number n of app.
std::string app_label(std::string_view app, std::uint32_t n);

// 1 to 32 bytes of a-z and 0-9, and not the hub app.
bool valid_app_name(std::string_view app);

// Empty, or at most 512 bytes starting with "?", each byte 0x21 to 0x7E but "#" and "\".
bool valid_search(std::string_view search);

}  // namespace windows
