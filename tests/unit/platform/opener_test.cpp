#include "platform/opener.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
  std::string uri;
  bool opens;
};

// Only addresses meant for a browser leave the shell; anything that names a local file or
// another program's own scheme would let a page start that program.
TEST(OpenerScope, OnlyWebMailAndTelephoneAddresses) {
  const Case cases[] = {
      {"https://example.invalid/x", true},
      {"http://example.invalid/", true},
      {"HTTPS://EXAMPLE.INVALID/", true},
      {"mailto:someone@example.invalid", true},
      {"tel:+15550100", true},
      {"file:///etc/passwd", false},
      {"smb://host/share", false},
      {"ssh://host", false},
      {"someapp://run?x=1", false},
      {"javascript:alert(1)", false},
      {"not a uri", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::opens_in_browser(c.uri), c.opens) << c.uri;
}

}  // namespace
