#include <gtest/gtest.h>

#include "account/site_client.h"

namespace {

// The refusal comes before any connection is made, so no server is needed; its text is the
// account's own, handed to the HTTP client.
TEST(SiteClient, TokenOverPlainHttpIsRefusedInTheAccountsWords) {
  auto profile = account::fetch_profile("http://127.0.0.1:9", "olt_secret");
  ASSERT_FALSE(profile);
  EXPECT_EQ(profile.error().message, "the sign-in token is sent over https only");
}

}  // namespace
