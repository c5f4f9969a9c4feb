#pragma once
// Opening addresses in the system browser (GIO's default handler for the address's scheme).
#include <functional>
#include <string>

#include "platform/app.h"

namespace platform {

// Web, mail and telephone addresses: the only ones handed to the system.
bool opens_in_browser(const std::string& uri);

class OpenerPlugin : public Plugin {
 public:
  std::string_view name() const override { return "opener"; }
  // Main thread. Opens web, mail and telephone addresses with the system's handler, without
  // waiting for it; any other scheme (file:, a program's own scheme...) is refused, since a
  // page could otherwise start local programs.
  Status open_url(const std::string& uri);
  // Main thread. The same, telling `done` (on the main thread) whether the system's handler
  // could be started, with its description when not.
  void open_url_reporting(const std::string& uri, std::function<void(Status)> done);
};

}  // namespace platform
