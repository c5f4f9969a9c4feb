#include "files/launch.h"

#include <nlohmann/json.hpp>

#include "files/grants.h"
#include "platform/json.h"
#include "platform/push.h"
#include "windows/suite.h"

namespace files {

bool Launch::queue_unless_ready(const std::vector<std::string>& texts) {
  std::lock_guard lock(mutex_);
  if (ready_) return true;
  pending_.insert(pending_.end(), texts.begin(), texts.end());
  return false;
}

std::vector<std::string> Launch::take_and_set_ready() {
  std::lock_guard lock(mutex_);
  ready_ = true;
  return std::exchange(pending_, {});
}

std::string push_script(const std::vector<std::string>& texts) {
  const std::string list = platform::compact_json(nlohmann::json(texts));
  return platform::hook_call("__oxDesktopOpen", list);
}

void deliver_launch_files(Launch& launch, platform::App& app, const std::vector<std::string>& paths) {
  if (paths.empty()) return;
  auto grants = app.state<Grants>();
  std::vector<std::string> texts;
  for (const auto& p : paths) {
    grants->grant_path(p);
    texts.push_back(utf8_lossy(p));
  }
  if (!launch.queue_unless_ready(texts)) return;
  platform::push_to_window(app, "main", push_script(texts));  // no `main`: the paths stay granted only
}

std::vector<std::string> launch_files_for(Launch& launch, windows::Suite& suite, std::string_view label) {
  if (label == "main") return launch.take_and_set_ready();
  return suite.take_launch_paths(label);
}

}  // namespace files
