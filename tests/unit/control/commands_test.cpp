#include <gtest/gtest.h>

#include "control/commands.h"

namespace {

using control::Control;
using control::ServerParts;
using platform::httpd::Server;

// Servers on ports the system picks, so that the test never takes the control ports.
platform::Result<std::unique_ptr<Server>> any_port(std::uint16_t) { return Server::listen(0); }

TEST(ControlStart, OnlyAStartThatRunsMakesTheToken) {
  Control ctl;
  int serving = 0;
  const ServerParts no_port{[](std::uint16_t) -> platform::Result<std::unique_ptr<Server>> { return platform::Error{"taken"}; },
                            [&](auto) { return ++serving, platform::ok_status(); }};
  const ServerParts no_thread{any_port, [](auto) -> platform::Status { return platform::Error{"no thread"}; }};
  const ServerParts works{any_port, [&](auto) { return ++serving, platform::ok_status(); }};

  auto started = control::start_control(ctl, no_port);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().message, "no free port near 47615");
  started = control::start_control(ctl, no_thread);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().message, "no thread");
  EXPECT_FALSE(ctl.token);
  EXPECT_FALSE(ctl.server);

  started = control::start_control(ctl, works);
  ASSERT_TRUE(started) << started.error().message;
  ASSERT_TRUE(ctl.token && ctl.server);
  EXPECT_EQ(started.value()["token"], *ctl.token);
  EXPECT_EQ(serving, 1);
  // Running: the same status, no second server.
  EXPECT_EQ(control::start_control(ctl, works).value(), started.value());
  EXPECT_EQ(serving, 1);

  // A failed start after a stop keeps the token it found.
  const std::string token = *ctl.token;
  ctl.server.reset();
  EXPECT_FALSE(control::start_control(ctl, no_thread));
  EXPECT_EQ(ctl.token, token);
  EXPECT_FALSE(ctl.server);
  EXPECT_EQ(control::start_control(ctl, works).value()["token"], token);
}

}  // namespace
