#pragma once
// Launch files: paths handed to the program from outside, granted and then given to the page of
// `main` — queued until that page first asks, pushed through its open-files hook afterwards.
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app.h"

namespace windows {
class Suite;
}

namespace files {

class Launch {
 public:
  // Queues the texts unless the page of `main` has asked already; then returns true and the
  // caller pushes them. One lock over both fields, so no delivery can slip between the page's
  // first ask and its taking the queue.
  bool queue_unless_ready(const std::vector<std::string>& texts);
  // The page of `main` asks: from now on launch files are pushed. Returns what was queued.
  std::vector<std::string> take_and_set_ready();

 private:
  std::mutex mutex_;
  std::vector<std::string> pending_;
  bool ready_ = false;
};

// The script that hands texts to the page's open-files hook.
std::string push_script(const std::vector<std::string>& texts);

// Grants each path (a sheet set's folder too) and gets the list to the page of `main`. Any thread.
void deliver_launch_files(Launch& launch, platform::App& app, const std::vector<std::string>& paths);

// The page command: `main` takes the queue; other windows get, once, the paths the hub opened
// them with (in any mode: a window without an entry gets none).
std::vector<std::string> launch_files_for(Launch& launch, windows::Suite& suite, std::string_view label);

}  // namespace files
