#include "platform/opener.h"

#include <gio/gio.h>

#include "platform/gobject.h"

namespace platform {

Status OpenerPlugin::open_url(const std::string& uri) {
  GError* raw = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &raw)) return ok_status();
  GErrorPtr error(raw);
  return Error{error ? error->message : "cannot open " + uri};
}

}  // namespace platform
