#pragma once
// Keeps windows' size, place and state in a JSON file of the per-user config folder: restored
// when a window is built, saved on request and when the application exits.
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/app.h"
#include "platform/geometry.h"

namespace platform {

namespace state_flags {
inline constexpr unsigned kSize = 1, kPosition = 2, kMaximized = 4, kVisible = 8, kDecorations = 16, kFullscreen = 32,
                          kAll = 63;
}

struct WindowRecord {
  unsigned width = 0, height = 0;
  int x = 0, y = 0, prev_x = 0, prev_y = 0;
  bool maximized = false, visible = true, decorated = true, fullscreen = false;
};

// A record as the file holds it: an object whose ten members, where present, are of their type
// and range (unsigned and signed 32-bit integers, booleans); a missing member keeps its default
// and other members are ignored. Anything else (a number, a text, an array, a member of another
// type) is no record.
std::optional<WindowRecord> window_record_from_json(const nlohmann::ordered_json& value);
// The record as the file holds it: all ten members.
nlohmann::ordered_json window_record_json(const WindowRecord& record);

// The document of a window-state file: read as a state file, one JSON value whose members
// named twice keep the later (records are the plugin's own and get rewritten whole); nothing
// when it cannot be read or is no JSON.
std::optional<nlohmann::ordered_json> read_window_states(const std::filesystem::path& file);

// Whether a window-state document gives the window of that label a saved state: a member of
// that name holding a record, or null (a saved state with nothing to apply).
bool has_saved_state(const nlohmann::ordered_json& document, std::string_view label);

// Whether a record's window (frame corner x, y and inner size, logical pixels; times scale in
// physical ones) lies on one of the monitors by platform::on_screen. A record without a size
// tells no place and counts as on a screen.
bool record_on_screen(const WindowRecord& record, const std::vector<PhysicalRect>& monitors, int scale);

class WindowStatePlugin : public Plugin {
 public:
  WindowStatePlugin(std::string file_name, unsigned flags, std::function<bool(std::string_view label)> filter)
      : file_name_(std::move(file_name)), flags_(flags), filter_(std::move(filter)) {}
  std::string_view name() const override { return "window-state"; }
  Status init(App& app) override;
  void window_created(Window& window) override;
  void exit(App& app) override;

  // Refreshes the records of the tracked windows that still exist and writes the file. Any thread.
  Status save(App& app, unsigned flags);

  // True when the saved record of label has a place that lies on no monitor now (another screen
  // layout): such a record is not restored, and the window opens as if it had none. Main thread.
  bool saved_off_screen(std::string_view label);
  // Whether the file read at start gives label a saved state (has_saved_state above).
  bool has_saved_state(std::string_view label);

 private:
  void track(Window& window);
  // Folds a window's live state into its record (mutex_ held).
  void merge(const std::string& label, const WindowRecord& live, unsigned flags);
  std::optional<std::filesystem::path> path(App& app) const;

  std::string file_name_;
  unsigned flags_;
  std::function<bool(std::string_view)> filter_;
  std::mutex mutex_;                                                   // the records
  std::mutex write_mutex_;                                             // the file
  nlohmann::ordered_json records_ = nlohmann::ordered_json::object();  // every label the file held, kept as read
  std::map<std::string, WindowRecord> live_;                           // tracked windows, refreshed by their events
};

}  // namespace platform
