/*
 * Checks the text rules for window labels, app names and search strings, mostly as tables of
 * accepted and refused input. A label made by app_label must give its app back through
 * app_of_label. The functions are called on plain strings, with no window or shared state.
 */
#include "windows/labels.h"

#include <string>

#include <gtest/gtest.h>

namespace {

using windows::app_of_label;

// After "app-" the rest is split at its last "-", and the right side must be a number that fits 32
// bits, with at most one plus sign before it. So "app--5" leaves "-5" and gives an empty app with
// number 5, while "app-5" leaves "5", has no "-" to split at and gives nothing.
TEST(WindowsAppOfLabel, LabelTable) {
  struct Case {
    std::string label;
    std::optional<std::string> app;
  };
  const Case cases[] = {
      {"main", "loftra"},
      {"app-draw-1", "draw"},
      {"app-my-app-7", "my-app"},  // split at the last "-"
      {"app--5", ""},
      {"app-x--5", "x-"},
      {"app-draw-+5", "draw"},
      {"app-draw-0", "draw"},
      {"app-draw-007", "draw"},
      {"app-draw-4294967295", "draw"},
      {"app-draw-4294967296", std::nullopt},
      {"app-draw-99999999999999999999", std::nullopt},
      {"app-draw-", std::nullopt},
      {"app-draw-+", std::nullopt},
      {"app-draw-++5", std::nullopt},
      {"app-draw--5x", std::nullopt},
      {"app-draw", std::nullopt},
      {"app-draw-x1", std::nullopt},
      {"app-draw- 1", std::nullopt},
      {"app-draw-1 ", std::nullopt},
      {"app-draw--1", "draw-"},  // "-1" is no number, but "1" after the last "-" is
      {"app-", std::nullopt},
      {"app-5", std::nullopt},
      {"App-draw-1", std::nullopt},
      {"Main", std::nullopt},
      {"main ", std::nullopt},
      {"account", std::nullopt},
      {"popup-0", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(app_of_label(c.label), c.app) << '"' << c.label << '"';
}

TEST(WindowsAppOfLabel, LabelsMadeForAppsReadBack) {
  for (const std::string app : {"draw", "sheet2", "a"})
    for (std::uint32_t n : {1u, 10u, 4294967295u}) EXPECT_EQ(app_of_label(windows::app_label(app, n)), app);
  EXPECT_EQ(windows::app_label("draw", 10), "app-draw-10");
}

TEST(WindowsAppName, Rule) {
  // 32 characters is the longest name allowed. The name loftra is refused only as a whole, so
  // longer names containing it pass.
  const std::string ok[] = {"draw", "a", "0", "sheet2", std::string(32, 'z'), "loftra2", "xloftra"};
  for (const auto& name : ok) EXPECT_TRUE(windows::valid_app_name(name)) << '"' << name << '"';
  // The length 5 keeps the NUL inside the name; without it the string would end at "dr" and be
  // valid.
  const std::string bad[] = {
      "",           std::string(33, 'z'),    "loftra", "Draw", "dr-aw", "dr_aw", "dr aw", "../x", "dr/aw", "dr.aw",
      "dr\xC3\xA9", std::string("dr\0aw", 5)};
  for (const auto& name : bad) EXPECT_FALSE(windows::valid_app_name(name)) << '"' << name << '"';
}

TEST(WindowsSearch, Rule) {
  // The limit of 512 bytes counts the question mark.
  const std::string at_limit = "?" + std::string(511, 'a');
  ASSERT_EQ(at_limit.size(), 512u);
  const std::string ok[] = {"", "?", "?a=1&b=2", at_limit, "?!\"$%&'()*+,-./:;<=>?@[]^_`{|}~"};
  for (const auto& s : ok) EXPECT_TRUE(windows::valid_search(s)) << '"' << s << '"';
  const std::string bad[] = {
      at_limit + "a",  // 513 bytes
      "a=1",          "x?a", "?a b", "?a#b", "?a\\b", "?a\tb", "?a\x7f", "?caf\xC3\xA9", std::string("?a\0", 3), "#a",
  };
  for (const auto& s : bad) EXPECT_FALSE(windows::valid_search(s)) << '"' << s << '"';
}

}  // namespace
