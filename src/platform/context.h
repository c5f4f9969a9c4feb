#pragma once
// The fixed configuration the application is built with (made by config/).
#include <cstdint>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

namespace platform {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string text() const;
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string build_name;
};

struct Icon {
  int width = 0, height = 0;
  std::span<const std::uint8_t> rgba;  // rows from the top, 4 bytes a pixel
};

struct AppContext {
  std::string product_name;
  std::string main_binary_name;
  std::string version;
  std::string identifier;  // names the per-user data and config folders
  PackageInfo package;
  Icon default_window_icon;
  nlohmann::json plugin_settings;  // by plugin name
};

}  // namespace platform
