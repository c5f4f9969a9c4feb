// The one shortest-number formatter, in the layout of the JSON writer and of the reader's
// failure texts.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/text.h"

namespace {

// One value with its text in both layouts. They differ for very large and very small numbers: json
// turns to an exponent from 1e16 up and at 1e-6 and below, while plain writes out all digits.
struct Case {
  double value;
  const char* json;
  const char* plain;
};

TEST(NumberText, BothLayouts) {
  const Case cases[] = {
      {1500.0, "1500.0", "1500.0"},
      {0.0, "0.0", "0.0"},
      {-0.0, "-0.0", "-0.0"},
      {2.5, "2.5", "2.5"},
      {-2.5, "-2.5", "-2.5"},
      {0.1, "0.1", "0.1"},
      {0.001, "0.001", "0.001"},
      {1700000000123.0, "1700000000123.0", "1700000000123.0"},
      {9007199254740993.0, "9007199254740992.0", "9007199254740992.0"},  // the double nearest
      {1e16, "1e16", "10000000000000000.0"},
      {1.2345e17, "1.2345e17", "123450000000000000.0"},
      {0.00001, "0.00001", "0.00001"},
      {0.000001, "1e-6", "0.000001"},
      {1.5e-7, "1.5e-7", "0.00000015"},
      {0.0001234, "0.0001234", "0.0001234"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::json_number_text(c.value), c.json) << c.plain;
    EXPECT_EQ(platform::plain_number_text(c.value), c.plain) << c.plain;
  }
}

// The comparison is exact, so a single missing digit fails it. The values include sums and
// quotients with no short decimal form, the smallest positive double (5e-324) and the largest
// finite one.
TEST(NumberText, ReadsBackTheSameDouble) {
  for (double v : {0.1 + 0.2, 1.0 / 3.0, 123456.789e200, 5e-324, 1.7976931348623157e308, 1e21, 4.35}) {
    EXPECT_EQ(std::strtod(platform::json_number_text(v).c_str(), nullptr), v) << v;
    EXPECT_EQ(std::strtod(platform::plain_number_text(v).c_str(), nullptr), v) << v;
  }
}

}  // namespace
