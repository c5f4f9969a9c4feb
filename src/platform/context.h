#pragma once
// The fixed configuration the application is built with (made by config/).
#include <cstdint>
#include <span>
#include <string>

namespace platform {

struct Icon {
  int width = 0, height = 0;
  std::span<const std::uint8_t> rgba;  // rows from the top, 4 bytes a pixel
};

struct AppContext {
  std::string product_name;
  std::string main_binary_name;
  std::string version;     // a semantic version
  std::string identifier;  // names the per-user data and config folders
  Icon default_window_icon;
};

}  // namespace platform
