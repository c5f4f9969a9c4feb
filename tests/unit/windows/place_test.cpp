/*
 * Checks how window places are captured, judged against the monitors, turned to and from JSON, and
 * kept on disk. A place starts as physical position and size in place_from, goes into a suite's
 * table through record_place, reaches the file as one JSON object, and comes back through
 * read_places. place_on_screen then says whether a saved place still shows enough of itself to be
 * used. The JSON tests need no files; the last two tests work in a temporary directory of their
 * own.
 */
#include "windows/place.h"

#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"
#include "windows/suite.h"

namespace {

using platform::PhysicalRect;
using windows::Place;
using windows::place_on_screen;

const PhysicalRect kScreen{0, 0, 1920, 1080};
// Its right edge is -1280 + 1280 = 0, so it touches kScreen without overlapping it, and every x on
// it is negative.
const PhysicalRect kLeftOfScreen{-1280, 0, 1280, 1024};

// Each limit is tested on both sides. At x = 1856 the overlap with kScreen is 1920 - 1856 = 64,
// and one pixel further right leaves 63, which is refused. At the top left, -736 + 800 = 64 and
// -568 + 600 = 32 just pass.
TEST(WindowsPlaceOnScreen, Thresholds) {
  struct Case {
    Place place;
    std::vector<PhysicalRect> monitors;
    bool kept;
  };
  const Case cases[] = {
      // Hanging off the bottom-right corner: 64 across and 32 down keep it, 63 or 31 do not.
      {{1856, 1048, 800, 600, false}, {kScreen}, true},
      {{1857, 1048, 800, 600, false}, {kScreen}, false},
      {{1856, 1049, 800, 600, true}, {kScreen}, false},
      // Negative coordinates: off the top-left corner, and on a monitor left of the origin.
      {{-736, -568, 800, 600, false}, {kScreen}, true},
      {{-737, -568, 800, 600, false}, {kScreen}, false},
      {{-1200, 10, 1000, 700, false}, {kScreen, kLeftOfScreen}, true},
      {{-1200, 10, 1000, 700, false}, {kScreen}, false},
      // Far away, and no monitors at all.
      {{5000, 5000, 1000, 700, false}, {kScreen, kLeftOfScreen}, false},
      {{0, 0, 1440, 900, false}, {}, false},
      // w and h are taken as signed 32-bit: a width past 2^31 wraps negative and fits nowhere.
      {{0, 0, 2147483648u, 900, false}, {kScreen}, false},
      {{0, 0, 4294967295u, 900, false}, {kScreen}, false},
  };
  for (const auto& c : cases) {
    const auto got = place_on_screen(c.place, c.monitors);
    EXPECT_EQ(got.has_value(), c.kept) << c.place.x << "," << c.place.y << " " << c.place.w << "x" << c.place.h;
    // EXPECT_EQ does not stop the test, so an empty result must be kept from the dereference. A
    // kept place has to come back unchanged, not moved or clamped onto the monitor.
    if (got) {
      EXPECT_EQ(*got, c.place);
    }
  }
  // With no saved place there is nothing to keep, even when a monitor is present.
  EXPECT_FALSE(place_on_screen(std::nullopt, {kScreen}));
}

TEST(WindowsPlaceFrom, CaptureRules) {
  using platform::PhysicalPosition;
  using platform::PhysicalSize;
  struct Case {
    bool maximized;
    std::optional<PhysicalPosition> position;
    std::optional<PhysicalSize> inner;
    std::optional<double> scale;
    // Empty when position or inner size is missing, since half a place is not recorded.
    std::optional<Place> place;
  };
  const Case cases[] = {
      {false, PhysicalPosition{10, -20}, PhysicalSize{1440, 900}, 1.0, Place{10, -20, 1440, 900, false}},
      {true, PhysicalPosition{0, 0}, PhysicalSize{3840, 2160}, 2.0, Place{0, 0, 1920, 1080, true}},
      {false, PhysicalPosition{1, 2}, PhysicalSize{1001, 1001}, 1.5, Place{1, 2, 667, 667, false}},  // truncated
      {false, PhysicalPosition{1, 2}, PhysicalSize{100, 100}, std::nullopt, Place{1, 2, 100, 100, false}},
      {false, PhysicalPosition{1, 2}, PhysicalSize{100, 100}, 0.0, Place{1, 2, 100, 100, false}},
      {false, PhysicalPosition{1, 2}, PhysicalSize{4294967295u, 5}, 0.5, Place{1, 2, 4294967295u, 10, false}},
      {false, std::nullopt, PhysicalSize{100, 100}, 1.0, std::nullopt},
      {false, PhysicalPosition{1, 2}, std::nullopt, 1.0, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(windows::place_from(c.maximized, c.position, c.inner, c.scale), c.place);
}

TEST(WindowsPlacesJson, BothFormsRead) {
  // The array form is positional: x, y, w, h, maximized. The object form goes by name, so draw2
  // can list its members backwards. An unknown member such as "extra" is skipped, even with a
  // repeated name inside it, while a repeated name in the place itself is a fault.
  const auto table = windows::parse_places_json(
      R"( {"draw":{"x":-10,"y":20,"w":1000,"h":700,"maximized":false,"extra":[1,{"a":1,"a":2}]},)"
      R"("sheet":[2147483647,-2147483648,4294967295,0,true], "draw2":{"maximized":true,"h":1,"w":2,"y":3,"x":4}} )"
      "\n\t");
  // ASSERT stops here on a wrong count, before at() could throw for a missing app.
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table.at("draw"), (Place{-10, 20, 1000, 700, false}));
  EXPECT_EQ(table.at("sheet"), (Place{2147483647, -2147483648, 4294967295u, 0, true}));
  EXPECT_EQ(table.at("draw2"), (Place{4, 3, 2, 1, true}));
  // An app named twice: the later value stands.
  const auto twice = windows::parse_places_json(R"({"a":[1,2,3,4,false],"a":[5,6,7,8,true]})");
  ASSERT_EQ(twice.size(), 1u);
  EXPECT_EQ(twice.at("a"), (Place{5, 6, 7, 8, true}));
  EXPECT_TRUE(windows::parse_places_json("{}").empty());
}

TEST(WindowsPlacesJson, AnyFaultEmptiesTheWholeTable) {
  // A valid entry put ahead of most faults, so a parser that kept what it had read before the
  // fault would return one app and fail.
  const std::string good = R"("ok":[1,2,3,4,false])";
  const std::string bad[] = {
      R"({"ok":[1,2,3,4,false],"a":{"x":1,"y":2,"w":3,"h":4}})",                  // maximized missing
      "{" + good + R"(,"a":{"x":1,"y":2,"w":3,"h":4,"maximized":false,"x":1}})",  // a member twice
      "{" + good + R"(,"a":[1,2,3,4]})",
      "{" + good + R"(,"a":[1,2,3,4,false,6]})",
      "{" + good + R"(,"a":[1,2,3,4,0]})",
      "{" + good + R"(,"a":[1,2,-1,4,false]})",
      "{" + good + R"(,"a":[1,2,4294967296,4,false]})",
      "{" + good + R"(,"a":[2147483648,2,3,4,false]})",
      "{" + good + R"(,"a":[-2147483649,2,3,4,false]})",
      "{" + good + R"(,"a":[1.5,2,3,4,false]})",
      "{" + good + R"(,"a":[1.0,2,3,4,false]})",
      "{" + good + R"(,"a":["1",2,3,4,false]})",
      "{" + good + R"(,"a":null})",
      "{" + good + R"(,"a":5})",
      "{" + good + "} x",
      "{" + good + "}{}",
      "{" + good,
      "[[1,2,3,4,false]]",
      "null",
      "",
      // One JSON form only: an app whose earlier value is no place, a byte-order mark, -0 (a
      // float, not an integer), a NUL byte, nesting past 128 levels inside a skipped member.
      "{" + good + R"(,"a":5,"a":[1,2,3,4,false]})",
      "{" + good + R"(,"a":{"x":1},"a":{"x":1,"y":2,"w":3,"h":4,"maximized":false}})",
      "\xEF\xBB\xBF{" + good + "}",
      "{" + good + R"(,"a":[-0,2,3,4,false]})",
      "{" + good + R"(,"a":{"x":1,"y":-0,"w":3,"h":4,"maximized":false}})",
      "{" + good + std::string("}\0", 2),
      "{" + good + R"(,"a":{"x":1,"y":2,"w":3,"h":4,"maximized":false,"z":)" + std::string(128, '[') +
          std::string(128, ']') + "}}",
  };
  // The text with the NUL is built with an explicit length, as a plain C string would end before
  // it. The deepest text has 128 arrays inside two objects, 130 levels in all.
  for (const auto& text : bad) EXPECT_TRUE(windows::parse_places_json(text).empty()) << text;
  // The same entry alone does parse, so the empty tables above come from the added faults.
  EXPECT_EQ(windows::parse_places_json("{" + good + "}").size(), 1u);
}

TEST(WindowsPlacesJson, WrittenCompactAndReadBack) {
  EXPECT_EQ(windows::places_json({}), "{}");
  EXPECT_EQ(windows::places_json({{"draw", {-5, 6, 1440, 900, true}}}),
            R"({"draw":{"x":-5,"y":6,"w":1440,"h":900,"maximized":true}})");
  // Holds the extremes of both integer ranges, and a name with a quote, a backslash and a newline,
  // which must be escaped on writing to survive the round trip.
  const windows::PlaceTable table{{"draw", {-2147483648, 2147483647, 0, 4294967295u, false}},
                                  {"sheet", {1, 2, 3, 4, true}},
                                  {"q\"\\\n", {0, 0, 1, 1, false}}};
  EXPECT_EQ(windows::parse_places_json(windows::places_json(table)), table);
}

TEST(WindowsRecordPlace, RewritesTheFileWithEveryApp) {
  test_support::TempDir dir("orlith-places");
  const auto file = dir.path() / "deeper" / "places.json";  // its folder is made
  windows::Suite suite("/nonexistent", file, {{"sheet", {1, 2, 3, 4, true}}}, true);
  // Only "draw" is recorded, yet "sheet", given at construction, must be in the file too: each
  // record writes the whole table, not one entry.
  windows::record_place(suite, "draw", {10, 20, 1000, 700, false});
  auto on_disk = windows::parse_places_json(test_support::read_text(file));
  EXPECT_EQ(on_disk, (windows::PlaceTable{{"sheet", {1, 2, 3, 4, true}}, {"draw", {10, 20, 1000, 700, false}}}));

  // Moves stay in memory until the next record writes them with the rest.
  suite.remember_place("sheet", {7, 7, 7, 7, false});
  // on_disk still holds the first write, so equality shows that remember_place left the file
  // untouched.
  EXPECT_EQ(windows::parse_places_json(test_support::read_text(file)), on_disk);
  windows::record_place(suite, "draw", {11, 21, 1001, 701, true});
  on_disk = windows::parse_places_json(test_support::read_text(file));
  EXPECT_EQ(on_disk, (windows::PlaceTable{{"sheet", {7, 7, 7, 7, false}}, {"draw", {11, 21, 1001, 701, true}}}));
  EXPECT_EQ(windows::read_places(file), on_disk);

  // No file: kept in memory only.
  windows::Suite memory_only("/nonexistent", std::nullopt, {}, true);
  windows::record_place(memory_only, "draw", {1, 1, 1, 1, false});
  EXPECT_EQ(memory_only.place("draw"), (Place{1, 1, 1, 1, false}));
}

TEST(WindowsReadPlaces, MissingBrokenOrNotAFileGivesNothing) {
  test_support::TempDir dir("orlith-places");
  EXPECT_TRUE(windows::read_places(std::nullopt).empty());
  EXPECT_TRUE(windows::read_places(dir.path() / "missing.json").empty());
  const auto broken = dir.path() / "broken.json";
  // The first entry is complete but the text breaks off after it, so it is dropped with the rest.
  test_support::write_text(broken, R"({"draw":[1,2,3,4,false],"x":)");
  EXPECT_TRUE(windows::read_places(broken).empty());
  EXPECT_EQ(test_support::read_text(broken), R"({"draw":[1,2,3,4,false],"x":)");  // left as it is
  // A FIFO in its place must not hold the start.
  const auto fifo = dir.path() / "fifo.json";
  // Without this check a failed mkfifo would leave the path missing, and the next line would pass
  // without testing a FIFO. Opening a FIFO for reading normally blocks until a writer appears;
  // none does here, so a blocking open would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_TRUE(windows::read_places(fifo).empty());
}

}  // namespace
