#pragma once
// The options of the file dialog commands, read like the IPC layer reads every argument.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/result.h"

namespace files {

struct Filter {
  std::string name;
  std::vector<std::string> extensions;
  // An object, or the array [name, extensions].
  static platform::Result<Filter> read(const nlohmann::json& value);
};

struct DialogOpts {
  bool multiple = false;
  std::vector<Filter> filters;
  std::optional<std::string> title;
  std::optional<std::string> default_path;
  // An object, or an array of the members by position (multiple, filters, title, defaultPath).
  static platform::Result<DialogOpts> read(const nlohmann::json& value);
};

// The filters as the dialog shows them: leading dots gone, empty extensions and filters dropped.
std::vector<Filter> shown_filters(const std::vector<Filter>& filters);

}  // namespace files
