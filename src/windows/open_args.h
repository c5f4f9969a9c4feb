#pragma once
// The argument `args` of ox_windows_open, read like the IPC layer reads every argument.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/result.h"

namespace windows {

struct OpenArgs {
  std::string app;
  std::vector<std::string> paths;
  std::string search;
  // An object (app required, paths and search optional, other members skipped) or an array of
  // one to three elements in the order app, paths, search. The error is the reader's complaint.
  static platform::Result<OpenArgs> read(const nlohmann::json& value);
};

}  // namespace windows
