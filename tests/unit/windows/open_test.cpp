/*
 * Checks opening app windows without showing one: reading the request, deciding on a refusal,
 * choosing the window's size and place, and building the JSON and script texts the pages receive.
 * OpenArgs::read turns JSON into arguments, and open_refusal judges such arguments against the
 * suite's folder and the file grants. The fixture supplies a real app root and the grants; the
 * other tests work on plain values.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "files/grants.h"
#include "test_support.h"
#include "windows/notices.h"
#include "windows/open.h"
#include "windows/open_args.h"
#include "windows/suite.h"
#include "windows/window_list.h"

namespace {

using nlohmann::json;
using windows::OpenArgs;

// Arguments come as an object or as an array in the order app, paths, search. Only the app is
// required, and an unknown field is ignored.
TEST(WindowsOpenArgs, ObjectAndArrayForms) {
  struct Case {
    json value;
    std::string app;
    std::vector<std::string> paths;
    std::string search;
  };
  // A braced list of pairs that each start with a string becomes a JSON object, so the array rows
  // have to say json::array.
  const Case cases[] = {
      {{{"app", "draw"}, {"paths", {"/a", "/b"}}, {"search", "?x"}}, "draw", {"/a", "/b"}, "?x"},
      {{{"app", "draw"}, {"other", 5}}, "draw", {}, ""},
      {json::array({"draw"}), "draw", {}, ""},
      {json::array({"draw", json::array({"/a"})}), "draw", {"/a"}, ""},
      {json::array({"draw", json::array(), "?s"}), "draw", {}, "?s"},
  };
  for (const auto& c : cases) {
    auto got = OpenArgs::read(c.value);
    ASSERT_TRUE(got) << c.value.dump() << ": " << got.error().message;
    EXPECT_EQ(got.value().app, c.app);
    EXPECT_EQ(got.value().paths, c.paths);
    EXPECT_EQ(got.value().search, c.search);
  }
}

TEST(WindowsOpenArgs, RefusedWithTheReadersComplaint) {
  // The messages are compared exactly, including the quoting of the offending value. An empty
  // array is an error, though one with just the app is accepted.
  const std::pair<json, std::string> cases[] = {
      {json::object(), "missing field `app`"},
      {{{"paths", json::array()}}, "missing field `app`"},
      {json::array(), "invalid length 0, expected struct OpenArgs with 3 elements"},
      {json::array({"a", json::array(), "", 1}), "invalid length 4, expected fewer elements in array"},
      {"draw", "invalid type: string \"draw\", expected struct OpenArgs"},
      {nullptr, "invalid type: null, expected struct OpenArgs"},
      {{{"app", 5}}, "invalid type: integer `5`, expected a string"},
      {{{"app", "d"}, {"paths", "/a"}}, "invalid type: string \"/a\", expected a sequence"},
      {{{"app", "d"}, {"paths", {1}}}, "invalid type: integer `1`, expected a string"},
      {{{"app", "d"}, {"search", nullptr}}, "invalid type: null, expected a string"},
  };
  for (const auto& [value, error] : cases) {
    auto got = OpenArgs::read(value);
    ASSERT_FALSE(got) << value.dump();
    EXPECT_EQ(got.error().message, error) << value.dump();
  }
}

// An app root with the pages apps/draw/index.html and apps/sheet/index.html, and a folder
// apps/empty without a page.
class WindowsOpenChecks : public ::testing::Test {
 protected:
  // Each page exists for a case: "empty" is a folder without index.html and so no app, while
  // "loftra" has a page but must still be refused by its name.
  WindowsOpenChecks() : root_("orlith-suite") {
    test_support::write_text(root_.path() / "index.html", "hub");
    test_support::write_text(root_.path() / "apps" / "draw" / "index.html", "draw");
    test_support::write_text(root_.path() / "apps" / "sheet" / "index.html", "sheet");
    std::filesystem::create_directories(root_.path() / "apps" / "empty");
    test_support::write_text(root_.path() / "apps" / "loftra" / "index.html", "the hub's own");
    grants_.add_file_grant("/home/u/a.dxf");
    grants_.add_folder_grant("/home/u/work");
  }
  // The suite is built anew on each call because on is fixed when it is constructed; the root
  // folder and the grants are shared by all rows.
  std::optional<platform::Error> refusal(bool on, std::string caller, OpenArgs args) {
    windows::Suite suite(root_.path(), std::nullopt, {}, on);
    return windows::open_refusal(suite, caller, args, grants_);
  }

  test_support::TempDir root_;
  files::Grants grants_{std::nullopt};
};

TEST_F(WindowsOpenChecks, InOrderWithTheirTexts) {
  using platform::Error;
  // 513 bytes, one more than a search may have.
  const std::string long_search = "?" + std::string(512, 'a');
  struct Case {
    bool on;
    std::string caller;
    OpenArgs args;
    std::optional<Error> refusal;
  };
  // The order is: suite on, caller is the hub, app name, app page, search, paths. Rows with
  // several faults show which check comes first. For paths the first one without a grant is named,
  // so /etc/passwd is reported and not /etc/shadow. The path through /home/u/work begins like the
  // granted folder, but its three ".." steps climb to the root, so it is refused too, and shown as
  // it was given.
  const Case cases[] = {
      {true, "main", {"draw", {}, ""}, std::nullopt},
      {true, "main", {"sheet", {"/home/u/a.dxf", "/home/u/work/b.dxf"}, "?file=b"}, std::nullopt},
      // Each check wins over the ones after it.
      {false, "app-draw-1", {"Bad!", {"/etc/passwd"}, "x"}, Error{"off", "not the suite"}},
      {true, "app-draw-1", {"Bad!", {"/etc/passwd"}, "x"}, Error{"not_allowed", "only the hub opens windows"}},
      {true, "popup-0", {"draw", {}, ""}, Error{"not_allowed", "only the hub opens windows"}},
      {true, "main", {"Bad!", {"/etc/passwd"}, "x"}, Error{"unknown app"}},
      {true, "main", {"loftra", {}, ""}, Error{"unknown app"}},
      {true, "main", {"", {}, ""}, Error{"unknown app"}},
      {true, "main", {"nope", {"/etc/passwd"}, "x"}, Error{"unknown app nope"}},
      {true, "main", {"empty", {}, ""}, Error{"unknown app empty"}},
      {true, "main", {"draw", {"/etc/passwd"}, "x"}, Error{"bad search"}},
      {true, "main", {"draw", {}, long_search}, Error{"bad search"}},
      {true,
       "main",
       {"draw", {"/home/u/a.dxf", "/etc/passwd", "/etc/shadow"}, ""},
       Error{"not_allowed", "/etc/passwd"}},
      {true,
       "main",
       {"draw", {"/home/u/work/../../../etc/passwd"}, ""},
       Error{"not_allowed", "/home/u/work/../../../etc/passwd"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(refusal(c.on, c.caller, c.args), c.refusal) << c.caller << " " << c.args.app << " " << c.args.search;
}

TEST(WindowsOpenSettings, FromThePlace) {
  using windows::AppWindowSettings;
  using windows::Place;
  struct Case {
    std::optional<Place> place;
    AppWindowSettings settings;
  };
  // Without a remembered place there is no position and the size is 1440 by 900. Otherwise each
  // side is held on its own between its minimum and 32767: 959 by 601 becomes 960 by 601, and
  // 4294967295 becomes 32767. A negative position is kept.
  const Case cases[] = {
      {std::nullopt, {std::nullopt, {1440, 900}, true}},
      {Place{-5, 10, 1000, 700, false}, {platform::PhysicalPosition{-5, 10}, {1000, 700}, false}},
      {Place{0, 0, 100, 100, true}, {platform::PhysicalPosition{0, 0}, {960, 600}, true}},  // at least 960 by 600
      {Place{0, 0, 959, 601, false}, {platform::PhysicalPosition{0, 0}, {960, 601}, false}},
      {Place{0, 0, 4294967295u, 600, false}, {platform::PhysicalPosition{0, 0}, {32767, 600}, false}},
  };
  for (const auto& c : cases) EXPECT_EQ(windows::app_window_settings(c.place), c.settings);
}

TEST(WindowsTexts, IdNoticeAndScript) {
  EXPECT_EQ(windows::id_json("app-draw-1"), R"({"id":"app-draw-1"})");
  // The kind is the first argument and the label the second, but the text puts id before type.
  EXPECT_EQ(windows::notice_json("opened", "app-draw-1"), R"({"id":"app-draw-1","type":"opened"})");
  // The && guard makes the script do nothing in a page that has not defined the function.
  EXPECT_EQ(windows::notice_script("closed", "app-my-app-12"),
            R"(window.__oxDesktopWindows&&window.__oxDesktopWindows({"id":"app-my-app-12","type":"closed"}))");
  EXPECT_EQ(windows::notice_script("focus", "app-x-1"),
            R"(window.__oxDesktopWindows&&window.__oxDesktopWindows({"id":"app-x-1","type":"focus"}))");
}

// The list is given out of order on purpose. Labels are compared as bytes and not by their number,
// so app-draw-10 comes before app-draw-2.
TEST(WindowsList, MainFirstThenLabelsByteByByte) {
  std::vector<windows::WindowInfo> list{
      {"app-draw-2", "draw", "Two", false},
      {"app-draw-10", "draw", "Ten", true},
      {"main", "loftra", "Hub \"q\"", false},
      {"app-sheet-3", "sheet", "", false},
      {"app-Z-4", "Z", "", false},  // upper case sorts before lower case
  };
  EXPECT_EQ(windows::window_list_json(list), R"([{"id":"main","app":"loftra","title":"Hub \"q\"","focused":false},)"
                                             R"({"id":"app-Z-4","app":"Z","title":"","focused":false},)"
                                             R"({"id":"app-draw-10","app":"draw","title":"Ten","focused":true},)"
                                             R"({"id":"app-draw-2","app":"draw","title":"Two","focused":false},)"
                                             R"({"id":"app-sheet-3","app":"sheet","title":"","focused":false}])");
  // An empty list still gives a JSON array.
  EXPECT_EQ(windows::window_list_json({}), "[]");
}

}  // namespace
