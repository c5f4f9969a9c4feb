#pragma once
// X11 details, kept apart: Xlib's macros (Status, None, Bool...) must not reach other files.
#include <gdk/gdk.h>

namespace platform {

// The X server's current time for window, or GDK_CURRENT_TIME on other window systems.
guint32 server_time(GdkWindow* window);

}  // namespace platform
