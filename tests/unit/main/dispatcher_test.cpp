#include "main/dispatcher.h"

#include <string>

#include <gtest/gtest.h>

namespace {

// A responder whose answers go nowhere: no test here answers through it.
const platform::IpcResponder& idle_responder() {
  static const platform::IpcResponder responder(platform::IpcSink([](platform::IpcAnswer) {}));
  return responder;
}

// Unknown names are turned down before anything touches the application, so no App is needed:
// the call carries none, and a name that matched would have nothing to run with.
TEST(DispatchNames, UnknownNamesAreNotHandled) {
  const std::string names[] = {
      "OX_INFO",      "Ox_info",   "ox_infos",
      "ox_info ",     " ox_info",  "",
      "ox_inf",       "ox_info\n", std::string("ox_info\0", 8),
      "ox_stat/",     "ox-stat",   "ox_set_fullscreen2",
      "ox_read_filE", "info",
  };
  for (const auto& name : names) {
    platform::IpcCall call{
        name, nlohmann::json::object(), {}, "main", nullptr, platform::IpcResponder(idle_responder())};
    EXPECT_FALSE(shell::dispatch_command(call)) << '"' << name << '"';
    // The IPC layer words its "not found" answer from the call, so it must be left as it came.
    EXPECT_EQ(call.command, name);
    EXPECT_EQ(platform::ipc::not_found(call.command), "Command " + name + " not found");
  }
}

}  // namespace
