#pragma once
// Files of assets/, built into the program (see cmake/embed.cmake).
#include <string_view>

namespace orlith::assets {
extern const std::string_view bridge_js;     // the page half of the shell
extern const std::string_view account_html;  // the built-in sign-in page
}  // namespace orlith::assets

namespace orlith::assets {
extern const std::string_view _32x32_png;  // config/icons/32x32.png, the default window icon
}  // namespace orlith::assets
