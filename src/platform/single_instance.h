#pragma once
// One instance per user session, over the D-Bus session bus. The first instance owns a bus name
// named after the application identifier; a later launch hands its whole argument list and
// working folder to it and exits with status 0. Without a session bus the program runs alone,
// without hand-over.
#include <gio/gio.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/app.h"
#include "platform/gobject.h"

namespace platform {

// Called on the plugin's own thread (not the main thread) for each later launch.
using SecondLaunchHandler = std::function<void(App&, std::vector<std::string> args, std::string cwd)>;

class SingleInstancePlugin : public Plugin {
 public:
  explicit SingleInstancePlugin(SecondLaunchHandler handler) : handler_(std::move(handler)) {}
  std::string_view name() const override { return "single-instance"; }
  Status init(App& app) override;
  // A restart gives the name up before the new program starts, so that it becomes the one
  // instance instead of handing its launch back to this ending one.
  void exit(App& app) override;

  const SecondLaunchHandler& handler() const { return handler_; }

 private:
  SecondLaunchHandler handler_;
  GObjectPtr<GDBusConnection> owner_bus_;  // set while this process owns the name
  std::string owned_name_;
};

}  // namespace platform
