#pragma once
// Keeping a popup on a screen: a popup off every monitor (platform::on_screen) is shrunk to fit
// a monitor and centred on it.
#include "platform/geometry.h"

namespace shell {

// The window's new rectangle on monitor: at most the monitor's size, centred on it.
platform::PhysicalRect fit_and_centre(const platform::PhysicalRect& window, const platform::PhysicalRect& monitor);

}  // namespace shell
