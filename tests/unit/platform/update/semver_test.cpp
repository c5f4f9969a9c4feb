/*
 * Checks which texts parse as a semantic version and how two parsed versions rank. Parsing gives a
 * result that is empty for a bad text, so the ordering tests dereference it directly and use valid
 * texts only. Ranking goes through compare, whose result is set against zero.
 */
#include "platform/update/semver.h"

#include <gtest/gtest.h>

namespace {

using platform::Version;

TEST(SemVer, Grammar) {
  // The last text is the largest 64-bit unsigned number, 2^64 - 1, as the major version. The list
  // of bad texts has the same number plus one, which must be refused rather than wrap round to 0.
  for (const char* good : {"0.4.0", "1.2.3", "10.20.30", "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-0.3.7",
                           "1.0.0-x.7.z.92", "1.0.0-x-y-z.--", "1.0.0+20130313144700", "1.0.0-beta+exp.sha.5114f85",
                           "1.0.0+21AF26D3----117B344092BD", "18446744073709551615.0.0"})
    EXPECT_TRUE(Version::parse(good)) << good;
  for (const char* bad : {"",
                          "1",
                          "1.2",
                          "1.2.3.4",
                          "01.2.3",
                          "1.02.3",
                          "1.2.03",
                          "v1.2.3",
                          " 1.2.3",
                          "1.2.3 ",
                          "1.2.3-",
                          "1.2.3-01",
                          "1.2.3-a..b",
                          "1.2.3+",
                          "1.2.3+a..b",
                          "1.2.3-a_b",
                          "-1.2.3",
                          "1.2.-3",
                          "18446744073709551616.0.0",
                          "1.2.3-é"})
    EXPECT_FALSE(Version::parse(bad)) << bad;
  // The text comes back whole, with the build metadata that plays no part in ranking.
  EXPECT_EQ(Version::parse("1.0.0-rc.1+build.5")->text(), "1.0.0-rc.1+build.5");
}

TEST(SemVer, PrecedenceInOrder) {
  // Each is lower than the next (the SemVer 2.0.0 examples and the number rules).
  const char* order[] = {"0.4.0",      "0.4.1",        "0.5.0-0",       "0.5.0-2",
                         "0.5.0-10",   "0.5.0-alpha",  "0.5.0-alpha.1", "0.5.0-alpha.beta",
                         "0.5.0-beta", "0.5.0-beta.2", "0.5.0-beta.11", "0.5.0-rc.1",
                         "0.5.0",      "0.10.0",       "1.0.0",         "2.0.0",
                         "2.1.0",      "2.1.1"};
  // Compares every pair, not just neighbours: 18 versions give 153 pairs, each asked in both
  // directions. A comparison that is right for neighbours but not transitive would fail here.
  for (size_t i = 0; i + 1 < std::size(order); ++i)
    for (size_t j = i + 1; j < std::size(order); ++j) {
      EXPECT_TRUE(compare(*Version::parse(order[i]), *Version::parse(order[j])) < 0) << order[i] << " < " << order[j];
      EXPECT_TRUE(compare(*Version::parse(order[j]), *Version::parse(order[i])) > 0) << order[j] << " > " << order[i];
    }
}

// A result of 0 means equal rank, not equal text: 1.0.0+a and 1.0.0+b differ and still compare as
// equal.
TEST(SemVer, BuildMetadataDoesNotCount) {
  EXPECT_TRUE(compare(*Version::parse("1.0.0+a"), *Version::parse("1.0.0+b")) == 0);
  EXPECT_TRUE(compare(*Version::parse("1.0.0-rc.1+a"), *Version::parse("1.0.0-rc.1")) == 0);
  // 'A' is 65 and 'a' is 97, so the upper-case identifier ranks lower.
  EXPECT_TRUE(compare(*Version::parse("1.0.0-A"), *Version::parse("1.0.0-a")) < 0);  // ASCII order
}

}  // namespace
