#include "platform/opener.h"

#include <gio/gio.h>

#include <memory>

#include "platform/gobject.h"
#include "platform/text.h"

namespace platform {

bool opens_in_browser(const std::string& uri) {
  // An address without a scheme becomes "", which matches none of the four and is refused.
  const std::string s = uri_scheme(uri).value_or("");
  return s == "http" || s == "https" || s == "mailto" || s == "tel";
}

Status OpenerPlugin::open_url(const std::string& uri) {
  if (!opens_in_browser(uri)) return Error{"not a web address: " + uri};
  g_app_info_launch_default_for_uri_async(uri.c_str(), nullptr, nullptr, nullptr, nullptr);  // outcome ignored
  return ok_status();
}

void OpenerPlugin::open_url_reporting(const std::string& uri, std::function<void(Status)> done) {
  if (!opens_in_browser(uri)) return done(Error{"not a web address: " + uri});
  auto owned = std::make_unique<std::function<void(Status)>>(std::move(done));  // the callback takes it over
  g_app_info_launch_default_for_uri_async(
      uri.c_str(), nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(Status)>> opened(static_cast<std::function<void(Status)>*>(data));
        GError* raw = nullptr;
        if (g_app_info_launch_default_for_uri_finish(result, &raw)) return (*opened)(ok_status());
        GErrorPtr error(raw);
        (*opened)(Error{error ? error->message : "the address could not be opened"});
      },
      owned.release());
}

}  // namespace platform
