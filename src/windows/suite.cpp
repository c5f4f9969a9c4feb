/*
 * One mutex guards the place table for lookups, updates and saves. remember_place changes memory
 * alone, while record_place also writes the whole table, so places remembered earlier reach the
 * file with the next recorded one. read_places supplies the table a Suite starts from.
 */
#include "windows/suite.h"

#include "platform/atomic_file.h"
#include "platform/file_read.h"

namespace windows {

Suite::Suite(std::filesystem::path root, std::optional<std::filesystem::path> places_file, PlaceTable places, bool on)
    : root_(std::move(root)), places_file_(std::move(places_file)), places_(std::move(places)), on_(on) {}

std::optional<Place> Suite::place(const std::string& app) const {
  std::lock_guard lock(places_mutex_);
  auto it = places_.find(app);
  if (it == places_.end()) return std::nullopt;
  return it->second;
}

void Suite::remember_place(const std::string& app, const Place& place) {
  std::lock_guard lock(places_mutex_);
  places_[app] = place;
}

// Returns a copy made under the lock, so the caller can walk it while others change the table.
PlaceTable Suite::places() const {
  std::lock_guard lock(places_mutex_);
  return places_;
}

PlaceTable read_places(const std::optional<std::filesystem::path>& file) {
  if (!file) return {};
  const auto text = platform::read_state_file(*file);
  if (text.error) return {};
  return parse_places_json(text.data);
}

void record_place(Suite& suite, const std::string& app, const Place& place) {
  std::lock_guard lock(suite.places_mutex_);
  suite.places_[app] = place;
  // Without a file the change in memory still stands.
  if (!suite.places_file_) return;
  std::error_code ec;
  std::filesystem::create_directories(suite.places_file_->parent_path(), ec);  // a failure shows in the write
  (void)platform::replace_file(suite.places_file_->string(), places_json(suite.places_));
}

}  // namespace windows
