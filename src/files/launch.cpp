/*
 * Keeps launch paths until a page asks for them, with one lock for the queue and flag of `main`
 * and another for the lists of the labelled windows. Delivery grants the paths, then leaves their
 * texts in the queue or, once `main` has asked, pushes them as a hook call.
 */
#include "files/launch.h"

#include <nlohmann/json.hpp>

#include "config/names.h"
#include "files/grants.h"
#include "platform/json.h"
#include "platform/push.h"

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
  // The exchange leaves pending_ empty, so a page that asks again, after a reload for instance,
  // gets an empty list and not the same files twice.
  return std::exchange(pending_, {});
}

void Launch::set_window_paths(const std::string& label, std::vector<std::string> paths) {
  std::lock_guard lock(windows_mutex_);
  window_paths_[label] = std::move(paths);
}

std::vector<std::string> Launch::take_window_paths(std::string_view label) {
  std::lock_guard lock(windows_mutex_);
  auto it = window_paths_.find(std::string(label));
  if (it == window_paths_.end()) return {};
  auto paths = std::move(it->second);
  window_paths_.erase(it);
  return paths;
}

std::string push_script(const std::vector<std::string>& texts) {
  const std::string list = platform::compact_json(nlohmann::json(texts));
  return platform::hook_call(config::kOpenHook, list);
}

void deliver_launch_files(Launch& launch, platform::App& app, const std::vector<std::string>& paths) {
  if (paths.empty()) return;
  auto grants = app.state<Grants>();
  std::vector<std::string> texts;
  for (const auto& p : paths) {
    // Granted before the page can learn of the path, so a file command it sends at once finds the
    // grant in place.
    grants->grant_path(p);
    texts.push_back(utf8_lossy(p));
  }
  if (!launch.queue_unless_ready(texts)) return;
  platform::push_to_window(app, config::kMainLabel, push_script(texts));  // no `main`: the paths stay granted only
}

std::vector<std::string> launch_files_for(Launch& launch, std::string_view label) {
  if (label == config::kMainLabel) return launch.take_and_set_ready();
  return launch.take_window_paths(label);
}

}  // namespace files
