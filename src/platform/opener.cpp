#include "platform/opener.h"

#include <gio/gio.h>

#include <string_view>

#include "platform/text.h"

namespace platform {

bool opens_in_browser(const std::string& uri) {
  const std::string s = uri_scheme(uri).value_or("");
  return s == "http" || s == "https" || s == "mailto" || s == "tel";
}

Status OpenerPlugin::open_url(const std::string& uri) {
  if (!opens_in_browser(uri)) return Error{"not a web address: " + uri};
  g_app_info_launch_default_for_uri_async(uri.c_str(), nullptr, nullptr, nullptr, nullptr);  // outcome ignored
  return ok_status();
}

}  // namespace platform
