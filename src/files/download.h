#pragma once
// Downloads: the person picks the destination in a save dialog, which is then granted.
#include <functional>
#include <optional>
#include <string>

#include "platform/window.h"

namespace files {

// Shows the "Save" dialog and decides, once the person answered, the chosen destination
// (granted first) or nullopt when they cancelled. The main loop runs on meanwhile.
void handle_download(platform::Window& window, const platform::DownloadRequest& request,
                     std::function<void(std::optional<std::string>)> decide);

}  // namespace files
