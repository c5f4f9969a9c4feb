#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/window_state.h"
#include "test_support.h"

namespace {

using platform::PhysicalRect;
using platform::WindowRecord;
using test_support::TempDir;
using test_support::write_text;

// What the plugin takes from the file at start.
bool saves_main(const std::filesystem::path& file) {
  const auto document = platform::read_window_states(file);
  return document && platform::has_saved_state(*document, "main");
}

WindowRecord at(int x, int y, unsigned w, unsigned h) {
  WindowRecord r;
  r.x = x, r.y = y, r.width = w, r.height = h;
  return r;
}

// A saved window of another screen layout must not come back where no monitor is.
TEST(WindowRecordOnScreen, ByTheMonitorsOfNow) {
  const std::vector<PhysicalRect> one{{0, 0, 1920, 1080}};
  struct Case {
    WindowRecord record;
    std::vector<PhysicalRect> monitors;
    int scale;
    bool on;
  };
  const Case cases[] = {
      {at(50, 60, 1000, 700), one, 1, true},
      {at(1856, 1048, 1000, 700), one, 1, true},  // 64 by 32 still on it
      {at(1857, 1048, 1000, 700), one, 1, false},
      {at(2500, 100, 1000, 700), one, 1, false},  // was on a second monitor that is gone
      {at(2500, 100, 1000, 700), {{0, 0, 1920, 1080}, {1920, 0, 1920, 1080}}, 1, true},
      {at(-3000, -3000, 1000, 700), one, 1, false},
      {at(900, 500, 100, 100), one, 2, true},    // logical 900 is physical 1800: 120 across
      {at(1000, 500, 100, 100), one, 2, false},  // physical 2000: beyond the monitor
      {at(50, 60, 1000, 700), {}, 1, false},
      {at(5000, 5000, 0, 0), one, 1, true},  // no size: it tells no place
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::record_on_screen(c.record, c.monitors, c.scale), c.on)
        << c.record.x << "," << c.record.y << " " << c.record.width << "x" << c.record.height << " scale " << c.scale;
}

// Whether a window-state file gives main a saved state: a JSON object with a member "main" that
// is a record or null. A member of another shape or with members of other types is no saved state.
TEST(WindowStateFile, SavedStateOfMain) {
  struct Case {
    std::optional<std::string> file;  // nullopt: no file
    bool has_main;
  };
  const Case cases[] = {
      {R"({"main":{"width":1440,"height":900,"x":0,"y":0,"maximized":false}})", true},
      {R"({"main":null})", true},
      {R"({"main":{}, "app-1":{}})", true},
      {R"(  {"other":[], "main":{"extra":"kept"}}  )", true},
      {R"({"main":{"width":4294967295,"x":-2147483648,"y":2147483647}})", true},
      {R"({"main":false})", false},
      {R"({"main":5})", false},
      {R"({"main":"x"})", false},
      {R"({"main":[1]})", false},
      {R"(  {"other":{}, "main":[]}  )", false},
      {R"({"main":{"width":"1000"}})", false},
      {R"({"main":{"width":-1}})", false},
      {R"({"main":{"height":4294967296}})", false},
      {R"({"main":{"x":1.5}})", false},
      {R"({"main":{"y":2147483648}})", false},
      {R"({"main":{"prev_x":-2147483649}})", false},
      {R"({"main":{"maximized":1}})", false},
      {R"({"main":{"fullscreen":null}})", false},
      {R"({"app-1":{"width":800}})", false},
      {R"({"Main":{}})", false},
      {R"({})", false},
      {R"([{"main":{}}])", false},
      {R"(["main"])", false},
      {R"("main")", false},
      {R"(null)", false},
      {R"({"main":{})", false},               // broken
      {R"({"main":{}} {"main":{}})", false},  // text after the value
      {"", false},
      {"\xEF\xBB\xBF{\"main\":null}", false},  // a byte-order mark is not JSON
      {std::nullopt, false},
  };
  for (const auto& c : cases) {
    TempDir dir{"window-state-test"};
    if (c.file) write_text(dir.path() / ".window-state.json", *c.file);
    EXPECT_EQ(saves_main(dir.path() / ".window-state.json"), c.has_main) << c.file.value_or("<no file>");
  }
  TempDir dir{"window-state-test"};
  std::filesystem::create_directory(dir.path() / ".window-state.json");  // there, but not readable as a file
  EXPECT_FALSE(saves_main(dir.path() / ".window-state.json"));
  EXPECT_FALSE(saves_main(dir.path() / "no-such-folder" / ".window-state.json"));
}

}  // namespace
