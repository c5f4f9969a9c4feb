// The release document of the feed: which platform entry counts and what each document gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/update/release.h"

namespace {

using platform::Version;

// Parsing gives an optional-like result that is dereferenced unchecked here, which holds because
// the text is a valid version.
const Version kRunning = *Version::parse("0.4.0");
const std::vector<std::string> kKeys = platform::platform_keys("linux", "x86_64", "deb");

// The order is the order of lookup: a release that offers both entries gives the deb package, and
// the plain platform entry is the fallback.
TEST(Release, KeysMostSpecificFirst) {
  EXPECT_EQ(kKeys, (std::vector<std::string>{"linux-x86_64-deb", "linux-x86_64"}));
}

// Each document is read as the program at 0.4.0 would read it. 0.4.0-rc.1 ranks below that, so it
// is accepted without any package; 0.4.1-rc.1 ranks above it and needs an address and a signature.
// An entry for a key outside kKeys, such as linux-x86_64-appimage, is passed over in favour of
// linux-x86_64.
TEST(Release, Documents) {
  struct Case {
    const char* doc;
    bool newer;
    const char* url;    // with newer: the package chosen
    // When set, only the message is compared: the loop goes on to the next row before it looks at
    // newer and url.
    const char* error;  // nullptr: read
  } cases[] = {
      {R"({"version":"0.5.0","notes":"n","pub_date":"2026-01-01T00:00:00Z","url":"https://h/p","signature":"S"})", true,
       "https://h/p", nullptr},
      {R"({"version":"0.4.0","url":"https://h/p","signature":"S"})", false, "", nullptr},
      {R"({"version":"0.4.0-rc.1"})", false, "", nullptr},  // not newer: no package needed
      {R"({"version":"0.4.1-rc.1","url":"https://h/p","signature":"S"})", true, "https://h/p", nullptr},
      {R"({"version":"0.5.0","platforms":{"linux-x86_64":{"url":"https://h/gen","signature":"S"},
           "linux-x86_64-deb":{"url":"https://h/deb","signature":"S"}}})",
       true, "https://h/deb", nullptr},
      {R"({"version":"0.5.0","platforms":{"linux-x86_64":{"url":"https://h/gen","signature":"S"},
           "linux-x86_64-appimage":{"url":"https://h/ai","signature":"S"}}})",
       true, "https://h/gen", nullptr},
      {R"({"version":"0.5.0","platforms":{"linux-aarch64":{"url":"https://h/a","signature":"S"}}})", true, "",
       "the release has no package for linux-x86_64"},
      {R"({"version":"0.5.0","signature":"S"})", true, "", "the release has no package address"},
      {R"({"version":"0.5.0","url":"https://","signature":"S"})", true, "",
       "the release's package address is not a valid URL"},
      {R"({"version":"0.5.0","url":"https://h/p"})", true, "", "the release has no signature"},
      {R"({"version":"0.5.0","url":"https://h/p","signature":""})", true, "", "the release has no signature"},
      {R"({"version":"v0.5.0","url":"https://h/p","signature":"S"})", false, "",
       "the release version v0.5.0 is not a semantic version"},
      {R"({"version":5})", false, "", "the release has no version"},
      {R"({"notes":"n"})", false, "", "the release has no version"},
      {R"({"version":"0.5.0","notes":7,"url":"https://h/p","signature":"S"})", false, "",
       "the release's notes is not a text"},
      {"<html>not found</html>", false, "", "the feed's answer is not a release document"},
      {"[]", false, "", "the feed's answer is not a release document"},
  };
  for (const auto& c : cases) {
    auto r = platform::read_release(c.doc, kRunning, kKeys);
    if (c.error) {
      ASSERT_FALSE(r) << c.doc;
      EXPECT_EQ(r.error().message, c.error) << c.doc;
      continue;
    }
    // The streamed error is evaluated only when the assertion fails, so error() is not called on a
    // result that holds a value.
    ASSERT_TRUE(r) << c.doc << ": " << r.error().message;
    EXPECT_EQ(r.value().newer, c.newer) << c.doc;
    // For a release that is not newer the address must be empty even if the document has one, as
    // in the 0.4.0 row.
    EXPECT_EQ(r.value().release.url, c.url) << c.doc;
  }
}

}  // namespace
