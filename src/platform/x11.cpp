/*
 * Reads the X server's clock through a window; null yields GDK_CURRENT_TIME.
 */
#include "platform/x11.h"

#include <gdk/gdkx.h>

namespace platform {

guint32 server_time(GdkWindow* window) {
  if (window && GDK_IS_X11_WINDOW(window)) return gdk_x11_get_server_time(window);
  return GDK_CURRENT_TIME;
}

}  // namespace platform
