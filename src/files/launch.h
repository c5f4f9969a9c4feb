#pragma once
// Launch files: paths handed to the program from outside, granted and then given to the page of
// `main` — queued until that page first asks, pushed through its open-files hook afterwards —
// and the paths the hub opens an app window with, kept for that window's page.
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/app.h"

namespace files {

// The launch files of every window, by label; launch_files_for routes a page's ask.
class Launch {
 public:
  // Queues the texts unless the page of `main` has asked already; then returns true and the
  // caller pushes them. One lock over both fields, so no delivery can slip between the page's
  // first ask and its taking the queue.
  bool queue_unless_ready(const std::vector<std::string>& texts);
  // The page of `main` asks: from now on launch files are pushed. Returns what was queued.
  std::vector<std::string> take_and_set_ready();

  // An app window's paths, set before the window exists.
  void set_window_paths(const std::string& label, std::vector<std::string> paths);
  // The label's paths, once: the entry is gone afterwards ([] when there is none).
  std::vector<std::string> take_window_paths(std::string_view label);

 private:
  std::mutex mutex_;
  std::vector<std::string> pending_;
  bool ready_ = false;
  std::mutex windows_mutex_;
  std::unordered_map<std::string, std::vector<std::string>> window_paths_;
};

// The script that hands texts to the page's open-files hook.
std::string push_script(const std::vector<std::string>& texts);

// Grants each path (a sheet set's folder too) and gets the list to the page of `main`. Any thread.
void deliver_launch_files(Launch& launch, platform::App& app, const std::vector<std::string>& paths);

// The page command: `main` takes the queue; other windows get, once, the paths the hub opened
// them with (in any mode: a window without an entry gets none).
std::vector<std::string> launch_files_for(Launch& launch, std::string_view label);

}  // namespace files
