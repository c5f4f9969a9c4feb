#pragma once
// Keeping a popup on a screen: a window counts as on a screen when it overlaps some monitor by
// at least 64 pixels across and 32 down; otherwise it is shrunk to fit a monitor and centred.
#include <optional>
#include <vector>

#include "platform/window.h"

namespace shell {

bool on_screen(const platform::Rect& window, const std::vector<platform::Rect>& monitors);
// The window's new rectangle on monitor: at most the monitor's size, centred on it.
platform::Rect fit_and_centre(const platform::Rect& window, const platform::Rect& monitor);

}  // namespace shell
