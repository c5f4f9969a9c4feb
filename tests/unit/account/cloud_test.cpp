/*
 * Checks the rules for requests the page sends to the site through the account, and the byte
 * layout of the reply it gets back. Paths and header values are tested as plain strings; replies
 * are built from a hand-made HTTP response, first into the JSON of the copied headers and then
 * into a frame. No connection is made.
 */
#include <gtest/gtest.h>

#include <string>

#include "account/cloud.h"

namespace {

// The profile path must match exactly apart from a query, while the sync path needs something
// after its slash. Dot segments, slashes and backslashes are refused in percent-encoded form too,
// in either letter case, since decoding them later would change which path is meant.
TEST(CloudPath, OnlyTheSyncApiAndTheProfile) {
  struct Case {
    std::string path;
    bool allowed;
  } cases[] = {
      {"/api/v1/me", true},
      {"/api/v1/me?fields=all", true},
      {"/api/v1/sync/drawings", true},
      {"/api/v1/sync/a/b?x=1&y=%20", true},
      {"/api/v1/meX", false},
      {"/api/v1/me/x", false},
      {"/api/v1/sync", false},
      {"/api/v1/users", false},
      {"", false},
      {"api/v1/sync/a", false},
      {"/api/v1/sync/a/../b", false},
      {"/api/v1/sync/..", false},
      {"/api/v1/sync/%2E%2e/x", false},
      {"/api/v1/sync/a%2Fb", false},
      {"/api/v1/sync/a%2fb", false},
      {"/api/v1/sync/a%5Cb", false},
      {"/api/v1/sync/a\\b", false},
      {"/api/v1/sync/a#b", false},
      {"/api/v1/sync/a b", false},
      {"/api/v1/sync/a\tb", false},
      {"/api/v1/sync/\xc3\xa9", false},
      {"/api/v1/sync/a\x7f", false},
  };
  for (const auto& c : cases) EXPECT_EQ(account::cloud_path_allowed(c.path), c.allowed) << c.path;
  // The two ends of the accepted range, 0x21 and 0x7E; the space lies just below it.
  EXPECT_TRUE(account::path_is_visible_ascii("!~"));
  EXPECT_FALSE(account::path_is_visible_ascii(" "));
}

// Header values may hold a tab and the characters from space to "~". An empty value still counts
// as present.
TEST(CloudHeaders, PresenceRuleAndContentType) {
  struct Case {
    std::string value;
    bool present;
  } cases[] = {
      {"GET", true}, {"", true}, {"a\tb", true}, {" ~", true}, {"a\x7f", false}, {"a\x1f", false},
      {"\xc3\xa9", false}, {"a\nb", false},
  };
  for (const auto& c : cases) EXPECT_EQ(account::header_value_ok(c.value), c.present) << c.value;
  EXPECT_EQ(account::default_content_type(std::nullopt), "application/octet-stream");
  // Only an absent content type gets the default; an empty one is kept as given.
  EXPECT_EQ(account::default_content_type(""), "");
  EXPECT_EQ(account::default_content_type("text/plain"), "text/plain");
}

TEST(CloudFrame, LayoutAndCopiedHeaders) {
  platform::http::Response answer;
  answer.status = 200;
  answer.headers = {{"Content-Type", "application/json"}, {"X-Other", "1"}};
  const std::string headers = account::copied_headers_json(answer);
  EXPECT_EQ(headers, R"({"content-type":"application/json"})");
  const std::string frame = account::cloud_reply_frame(200, headers, "{}");
  // Two bytes of status, four of header length, both high byte first, then the headers and the
  // body: 0x00C8 is 200 and 0x23 is the 35 bytes of the header JSON. The length 6 is needed
  // because the prefix contains zero bytes.
  const std::string want = std::string("\x00\xc8\x00\x00\x00\x23", 6) + R"({"content-type":"application/json"})" + "{}";
  EXPECT_EQ(frame, want);

  // Every copied header, in ascending order; the first of a repeated one; a value with a byte
  // above 0x7E is left out.
  answer.status = 401;
  answer.headers = {{"retry-after", "5"},          {"X-Orlith-Version", "7"},     {"x-orlith-version", "8"},
                    {"x-orlith-sha256", "ab\xff"}, {"CONTENT-TYPE", "text/plain"}};
  EXPECT_EQ(account::copied_headers_json(answer),
            R"({"content-type":"text/plain","retry-after":"5","x-orlith-version":"7"})");
  answer.headers = {};
  EXPECT_EQ(account::copied_headers_json(answer), "{}");
  const std::string empty = account::cloud_reply_frame(404, "{}", "");
  EXPECT_EQ(empty, std::string("\x01\x94\x00\x00\x00\x02{}", 8));
}

}  // namespace
