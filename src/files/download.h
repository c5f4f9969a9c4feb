#pragma once
// Downloads: the person picks the destination in a save dialog, which is then granted.
#include <optional>
#include <string>

#include "platform/window.h"

namespace files {

// The destination chosen for the download, or nullopt when the person cancelled.
std::optional<std::string> handle_download(platform::Window& window, const platform::DownloadRequest& request);

}  // namespace files
