#pragma once
// The suite's shared state: suite mode, the app root, the remembered place of each app and
// places.json, and the app-window counter.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "windows/place.h"

namespace windows {

class Suite {
 public:
  // Places come from the file (read_places); without a file they are kept in memory only.
  Suite(std::filesystem::path root, std::optional<std::filesystem::path> places_file, PlaceTable places, bool on);
  Suite(const Suite&) = delete;
  Suite& operator=(const Suite&) = delete;

  const std::filesystem::path& root() const { return root_; }
  const std::optional<std::filesystem::path>& places_file() const { return places_file_; }
  bool on() const { return on_; }

  // The number of the next app window; numbers are never given twice in a run.
  std::uint32_t take_number() { return counter_.fetch_add(1, std::memory_order_relaxed); }

  std::optional<Place> place(const std::string& app) const;
  // In memory only (moves and resizes).
  void remember_place(const std::string& app, const Place& place);
  PlaceTable places() const;

  friend void record_place(Suite& suite, const std::string& app, const Place& place);

 private:
  const std::filesystem::path root_;
  const std::optional<std::filesystem::path> places_file_;
  mutable std::mutex places_mutex_;  // held while places.json is written, so writes never interleave
  PlaceTable places_;
  std::atomic<std::uint32_t> counter_{1};
  const bool on_;
};

// Reads places.json; a missing, unreadable or broken file (or none) gives an empty table.
PlaceTable read_places(const std::optional<std::filesystem::path>& file);

// Stores the app's place and rewrites places.json with every app's place (replaced in one
// step, its folders made when missing); a failure to write is ignored.
void record_place(Suite& suite, const std::string& app, const Place& place);

}  // namespace windows
