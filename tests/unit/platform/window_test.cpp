// A window whose own handler or observer closes it in the middle of an event, and observers
// added while observers are being called. Needs a display: ctest runs it on one of its own
// (unit_window_lifetime), also in the sanitizer build, where any touch of a freed window fails.
#include <glib.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/app.h"
#include "platform/window.h"

namespace {

using platform::App;
using platform::Window;
using platform::WindowEvent;
using platform::WindowEventKind;

constexpr int kTimedOut = 3, kStillOpen = 4;

gboolean give_up(gpointer app) {
  static_cast<App*>(app)->exit(kTimedOut);
  return G_SOURCE_REMOVE;
}

// Moves and resizes every window once they are on the screen.
gboolean move_and_resize(gpointer app) {
  for (Window* w : static_cast<App*>(app)->windows()) {
    gtk_window_move(w->gtk(), 40, 50);
    gtk_window_resize(w->gtk(), 500, 350);
  }
  return G_SOURCE_REMOVE;
}

// By now the two windows have closed themselves (and been deleted by the idle loop); the last
// one is closed from here, which ends the application with code 0.
gboolean finish(gpointer data) {
  App& app = *static_cast<App*>(data);
  if (app.window("moved") || app.window("resized")) {
    app.exit(kStillOpen);
  } else if (Window* last = app.window("last")) {
    last->close();
  }
  return G_SOURCE_REMOVE;
}

platform::Status set_up(App& app) {
  g_timeout_add_seconds(60, give_up, &app);
  for (const char* label : {"moved", "resized", "last"}) {
    platform::WindowHandlers h;
    if (std::string_view(label) == "resized")  // the handler closes this one, in its first resize
      h.event = [](Window& w, const WindowEvent& e) {
        if (e.kind == WindowEventKind::Resized) w.close();
      };
    auto built = platform::WindowBuilder(app, label, "about:blank").inner_size(400, 300).handlers(std::move(h)).build();
    if (!built) return platform::Error{built.error().message};
    Window* w = built.value();
    // Every event adds an observer while the observers are being called.
    w->observe([](Window& self, const WindowEvent&) { self.observe([](Window&, const WindowEvent&) {}); });
    if (std::string_view(label) == "moved")  // an observer closes this one, in its first move
      w->observe([](Window& self, const WindowEvent& e) {
        if (e.kind == WindowEventKind::Moved) self.close();
      });
    // Still called with the window after it closed: reading it must be harmless.
    w->observe([](Window& self, const WindowEvent&) { (void)self.outer_rect(), (void)self.inner_size(); });
  }
  g_timeout_add(500, move_and_resize, &app);
  g_timeout_add(2500, finish, &app);
  return platform::ok_status();
}

[[noreturn]] void run_app() {
  platform::AppDescription d;
  d.setup = set_up;
  platform::AppContext context;
  context.identifier = "org.orlith.window-lifetime-test";
  char name[] = "window_lifetime_test";
  char* argv[] = {name, nullptr};
  platform::Error error = App::run(std::move(d), std::move(context), 1, argv);
  std::fprintf(stderr, "the application did not start: %s\n", error.message.c_str());
  std::_Exit(2);
}

TEST(WindowLifetime, HandlersCloseTheirOwnWindowFromMoveAndResize) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (ctest runs it as unit_window_lifetime)";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(run_app(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
