#pragma once
// Opening addresses in the system browser (GIO's default handler for the address's scheme).
#include <string>

#include "platform/app.h"

namespace platform {

class OpenerPlugin : public Plugin {
 public:
  std::string_view name() const override { return "opener"; }
  // Main thread. Fails when no handler is registered or it cannot be started.
  Status open_url(const std::string& uri);
};

}  // namespace platform
