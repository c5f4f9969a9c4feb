#include "files/launch.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using files::Launch;
using files::push_script;
using Strings = std::vector<std::string>;

using files::launch_files_for;

TEST(LaunchQueue, QueuedUntilMainAsksThenPushed) {
  Launch launch;
  EXPECT_FALSE(launch.queue_unless_ready({"/a/1.dxf", "/a/2.dxf"}));  // false: queued, the caller pushes nothing
  EXPECT_FALSE(launch.queue_unless_ready({"/a/3.dxf"}));
  EXPECT_FALSE(launch.queue_unless_ready({}));
  EXPECT_EQ(launch_files_for(launch, "main"), (Strings{"/a/1.dxf", "/a/2.dxf", "/a/3.dxf"}));
  EXPECT_EQ(launch_files_for(launch, "main"), Strings{});  // each path reaches the page once

  // From now on the caller pushes, and nothing waits in the queue, also after a reload asks again.
  EXPECT_TRUE(launch.queue_unless_ready({"/a/4.dxf"}));
  EXPECT_EQ(launch_files_for(launch, "main"), Strings{});
  EXPECT_TRUE(launch.queue_unless_ready({"/a/5.dxf"}));
  EXPECT_EQ(launch_files_for(launch, "main"), Strings{});
}

TEST(LaunchQueue, OtherWindowsNeitherTakeNorSetReady) {
  Launch launch;
  EXPECT_FALSE(launch.queue_unless_ready({"/a/1.dxf"}));
  for (const std::string label : {"app-1", "popup-3", "Main", "main ", "", "account"})
    EXPECT_EQ(launch_files_for(launch, label), Strings{}) << '"' << label << '"';
  EXPECT_FALSE(launch.queue_unless_ready({"/a/2.dxf"}));  // still not ready
  EXPECT_EQ(launch_files_for(launch, "main"), (Strings{"/a/1.dxf", "/a/2.dxf"}));
}

TEST(LaunchQueue, AppWindowsTakeTheirOwnPathsOnce) {
  Launch launch;
  launch.set_window_paths("app-draw-1", {"/a/1.dxf", "/a/2.dxf"});
  launch.set_window_paths("app-draw-2", {"/b/3.dxf"});
  EXPECT_EQ(launch_files_for(launch, "app-draw-1"), (Strings{"/a/1.dxf", "/a/2.dxf"}));
  EXPECT_EQ(launch_files_for(launch, "app-draw-1"), Strings{});
  EXPECT_EQ(launch_files_for(launch, "popup-0"), Strings{});
  EXPECT_EQ(launch_files_for(launch, "main"), Strings{});  // `main` has its own queue
  EXPECT_EQ(launch_files_for(launch, "app-draw-2"), Strings{"/b/3.dxf"});
}

TEST(LaunchQueue, ConcurrentDeliveriesReachThePageExactlyOnce) {
  // Deliveries race the page's first ask: each path must be either in what the ask takes or
  // pushed by its deliverer, never both, never neither.
  for (int round = 0; round < 50; ++round) {
    Launch launch;
    constexpr int kDeliverers = 8, kEach = 20;
    std::mutex mutex;
    Strings pushed;
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kDeliverers; ++t) {
      threads.emplace_back([&, t] {
        while (!go) std::this_thread::yield();
        for (int i = 0; i < kEach; ++i) {
          Strings one{"/p/" + std::to_string(t) + "-" + std::to_string(i)};
          if (launch.queue_unless_ready(one)) {
            std::lock_guard lock(mutex);
            pushed.push_back(one.front());
          }
        }
      });
    }
    go = true;
    Strings taken = launch_files_for(launch, "main");
    for (auto& th : threads) th.join();
    EXPECT_EQ(launch_files_for(launch, "main"), Strings{});  // nothing left behind after ready

    Strings all = taken;
    all.insert(all.end(), pushed.begin(), pushed.end());
    std::sort(all.begin(), all.end());
    ASSERT_EQ(all.size(), static_cast<size_t>(kDeliverers * kEach)) << "round " << round;
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
  }
}

TEST(LaunchPushScript, ExactText) {
  struct Case {
    Strings texts;
    std::string script;
  };
  const Case cases[] = {
      {{}, "window.__oxDesktopOpen&&window.__oxDesktopOpen([])"},
      {{"/home/u/a.dxf"}, R"(window.__oxDesktopOpen&&window.__oxDesktopOpen(["/home/u/a.dxf"]))"},
      {{"/a b/1.dxf", "/c/2.dxf"}, R"(window.__oxDesktopOpen&&window.__oxDesktopOpen(["/a b/1.dxf","/c/2.dxf"]))"},
      // Quotation mark, reverse solidus and control characters escaped; the solidus and
      // non-ASCII text as they are.
      {{"/q\"uote", "/back\\slash", "/new\nline", "/tab\t", std::string("/nul\0x", 6), "/\x1f", "/caf\xC3\xA9"},
       "window.__oxDesktopOpen&&window.__oxDesktopOpen("
       R"(["/q\"uote","/back\\slash","/new\nline","/tab\t","/nul\u0000x","/\u001f","/caf)"
       "\xC3\xA9"
       R"("]))"},
      // Script-like text stays inside the string literal.
      {{"/x\");alert(1);//"}, R"(window.__oxDesktopOpen&&window.__oxDesktopOpen(["/x\");alert(1);//"]))"},
  };
  for (const auto& c : cases) EXPECT_EQ(push_script(c.texts), c.script);
}

TEST(LaunchPushScript, InvalidUtf8IsReplacedNotThrown) {
  std::string script;
  ASSERT_NO_THROW(script = push_script({"/a\xFF.dxf"}));
  EXPECT_EQ(script, "window.__oxDesktopOpen&&window.__oxDesktopOpen([\"/a\xEF\xBF\xBD.dxf\"])");
}

}  // namespace
