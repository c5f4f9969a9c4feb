/*
 * Restores saved window geometry and state when a window is created, follows the window through
 * its events, and writes the result back as JSON. Two stores share mutex_: records_ holds the
 * document read by init, and live_ holds a plain record per tracked window. An event updates live_
 * only; merge copies the chosen members into records_ when the window is destroyed or a save runs.
 * init has to run before windows are created, or they find no record to restore.
 */
#include "platform/window_state.h"

#include <unistd.h>

#include <cstdint>
#include <limits>

#include "platform/atomic_file.h"
#include "platform/json.h"
#include "platform/main_thread.h"
#include "platform/window.h"

namespace platform {
namespace {

// These key names are also spelled out in window_record_from_json and merge, so a renamed key must
// change in all three; merge reads them from a const object, where a missing key is undefined
// behaviour.
nlohmann::ordered_json to_json(const WindowRecord& r) {
  return {{"width", r.width},
          {"height", r.height},
          {"x", r.x},
          {"y", r.y},
          {"prev_x", r.prev_x},
          {"prev_y", r.prev_y},
          {"maximized", r.maximized},
          {"visible", r.visible},
          {"decorated", r.decorated},
          {"fullscreen", r.fullscreen}};
}

}  // namespace

std::optional<WindowRecord> window_record_from_json(const nlohmann::ordered_json& j) {
  if (!j.is_object()) return std::nullopt;
  WindowRecord r;
  bool sound = true;
  // A missing member keeps its default; a present one must be of its type: integers within the
  // member's range (1.5, -1 for a size or 2^31 for a place are no record), booleans.
  auto num = [&](const char* k, auto& out) {
    using T = std::decay_t<decltype(out)>;
    const auto it = j.find(k);
    if (it == j.end()) return;
    if (!it->is_number_integer()) return void(sound = false);
    // The parser stores non-negative integers as unsigned and negative ones as signed, so each is
    // compared in its own 64-bit type before narrowing. For x, 2147483648 exceeds the int maximum
    // here; for width, -1 falls below the minimum 0 in the other branch.
    if (it->is_number_unsigned()) {
      const auto v = it->get<std::uint64_t>();
      if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return void(sound = false);
      out = static_cast<T>(v);
    } else {
      const auto v = it->get<std::int64_t>();
      if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
          v > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
        return void(sound = false);
      out = static_cast<T>(v);
    }
  };
  auto flag = [&](const char* k, bool& out) {
    const auto it = j.find(k);
    if (it == j.end()) return;
    // Checked first because get<bool> throws on another type; 0 and 1 are refused too.
    if (!it->is_boolean()) return void(sound = false);
    out = it->get<bool>();
  };
  num("width", r.width);
  num("height", r.height);
  num("x", r.x);
  num("y", r.y);
  num("prev_x", r.prev_x);
  num("prev_y", r.prev_y);
  flag("maximized", r.maximized);
  flag("visible", r.visible);
  flag("decorated", r.decorated);
  flag("fullscreen", r.fullscreen);
  if (!sound) return std::nullopt;
  return r;
}

nlohmann::ordered_json window_record_json(const WindowRecord& record) { return to_json(record); }

std::optional<nlohmann::ordered_json> read_window_states(const std::filesystem::path& file) {
  return read_state_json(file, JsonRules<nlohmann::ordered_json>::later_wins());
}

bool has_saved_state(const nlohmann::ordered_json& document, std::string_view label) {
  if (!document.is_object()) return false;
  const auto it = document.find(label);
  // Null counts as saved state here although window_record_from_json rejects it, so window_created
  // restores nothing from it.
  return it != document.end() && (it->is_null() || window_record_from_json(*it));
}

bool record_on_screen(const WindowRecord& r, const std::vector<PhysicalRect>& monitors, int scale) {
  if (r.width == 0 || r.height == 0) return true;
  // Widening to long long keeps the unsigned sizes and signed places in one signed type while
  // multiplying. With scale 2, x = -100 and width = 800 become -200 and 1600.
  const auto times = [scale](long long v) { return static_cast<std::int32_t>(v * scale); };
  return on_screen({times(r.x), times(r.y), times(r.width), times(r.height)}, monitors);
}

bool WindowStatePlugin::saved_off_screen(std::string_view label) {
  std::optional<WindowRecord> saved;
  {
    // The lock covers only the lookup; the monitors are queried after it is released. No record,
    // or an unsound one, gives false.
    std::lock_guard lock(mutex_);
    if (auto it = records_.find(std::string(label)); it != records_.end()) saved = window_record_from_json(*it);
  }
  return saved && !record_on_screen(*saved, display_monitors(), display_scale());
}

bool WindowStatePlugin::has_saved_state(std::string_view label) {
  std::lock_guard lock(mutex_);
  // The qualifier is needed: inside the class the bare name finds this member, not the free
  // function.
  return platform::has_saved_state(records_, label);
}

std::optional<std::filesystem::path> WindowStatePlugin::path(App& app) const {
  auto dir = app.config_dir();
  if (!dir) return std::nullopt;
  return *dir / file_name_;
}

Status WindowStatePlugin::init(App& app) {
  auto file = path(app);
  // Without a config folder the plugin starts with no records and reports success, whereas save
  // returns an error for the same case.
  if (!file) return ok_status();
  auto parsed = read_window_states(*file);
  if (parsed && parsed->is_object()) records_ = std::move(*parsed);  // a broken file: start without records
  return ok_status();
}

void WindowStatePlugin::window_created(Window& window) {
  // A label the filter refuses is not tracked either, so its existing record stays as read.
  if (!filter_(window.label())) return;
  std::optional<WindowRecord> saved;
  // saved_off_screen takes mutex_ itself, and the mutex is not recursive, so it must be called
  // before the lock below.
  if (!saved_off_screen(window.label())) {
    std::lock_guard lock(mutex_);
    if (auto it = records_.find(window.label()); it != records_.end()) saved = window_record_from_json(*it);
  }
  GtkWindow* w = window.gtk();
  if (saved) {
    if ((flags_ & state_flags::kDecorations)) gtk_window_set_decorated(w, saved->decorated);
    if ((flags_ & state_flags::kSize) && saved->width && saved->height)
      gtk_window_set_default_size(w, static_cast<int>(saved->width), static_cast<int>(saved->height));
    if (flags_ & state_flags::kPosition) gtk_window_move(w, saved->x, saved->y);
    if (flags_ & state_flags::kMaximized) {
      if (saved->maximized)
        gtk_window_maximize(w);
      else
        gtk_window_unmaximize(w);
    }
    if ((flags_ & state_flags::kFullscreen) && saved->fullscreen) gtk_window_fullscreen(w);
  }
  // Tracking starts after the restore, because track reads the default size just set as the
  // window's first live size.
  track(window);
}

void WindowStatePlugin::track(Window& window) {
  // Sizes and places are taken while the window is neither maximized nor fullscreen, so a
  // restore gives back the normal geometry under the maximized state. A window that opens
  // maximized starts from the size it was built with.
  {
    int w = 0, h = 0;
    gtk_window_get_default_size(window.gtk(), &w, &h);
    std::lock_guard lock(mutex_);
    WindowRecord& r = live_[window.label()];
    // GTK reports -1 for a default size that was never set; the record then keeps its earlier
    // values.
    if (w > 0 && h > 0) r.width = static_cast<unsigned>(w), r.height = static_cast<unsigned>(h);
  }
  // The observer captures this, so the plugin must outlive the windows it tracks.
  window.observe([this](Window& w, const WindowEvent& e) {
    std::lock_guard lock(mutex_);
    // Handled before the lookup below, since live_[label] would insert a new entry for a window
    // that is gone.
    if (e.kind == WindowEventKind::Destroyed) {
      // The window's last state stays in the records, so a move just before closing is kept
      // by the save at exit.
      if (auto it = live_.find(w.label()); it != live_.end()) {
        merge(w.label(), it->second, flags_);
        live_.erase(it);
      }
      return;
    }
    WindowRecord& r = live_[w.label()];
    const bool normal = !w.is_maximized() && !w.is_fullscreen();
    if (normal) {
      const LogicalSize inner = w.inner_logical();
      const LogicalPosition pos = w.position_logical();
      if (inner.width > 0) r.width = static_cast<unsigned>(inner.width), r.height = static_cast<unsigned>(inner.height);
      r.prev_x = r.x, r.prev_y = r.y;
      r.x = pos.x, r.y = pos.y;
    }
    r.maximized = w.is_maximized();
    r.fullscreen = w.is_fullscreen();
    r.decorated = w.is_decorated();
    r.visible = w.is_visible();
  });
}

void WindowStatePlugin::merge(const std::string& label, const WindowRecord& live, unsigned flags) {
  // A record of another shape than the plugin's own is replaced by a sound one.
  const auto held = records_.find(label);
  // Starting from a copy of the held record preserves members the flags leave out, as well as any
  // unknown ones. With flags 5 (size and maximized), width, height and maximized are replaced
  // while x and y stay as stored.
  nlohmann::ordered_json record =
      held != records_.end() && window_record_from_json(*held) ? *held : to_json(WindowRecord{});
  const nlohmann::ordered_json fresh = to_json(live);
  auto take = [&](unsigned flag, std::initializer_list<const char*> keys) {
    if (flags & flag)
      for (const char* k : keys) record[k] = fresh[k];
  };
  take(state_flags::kSize, {"width", "height"});
  take(state_flags::kPosition, {"x", "y", "prev_x", "prev_y"});
  take(state_flags::kMaximized, {"maximized"});
  take(state_flags::kVisible, {"visible"});
  take(state_flags::kDecorations, {"decorated"});
  take(state_flags::kFullscreen, {"fullscreen"});
  records_[label] = std::move(record);
}

Status WindowStatePlugin::save(App& app, unsigned flags) {
  auto file = path(app);
  if (!file) return Error{"no config folder"};
  // One save at a time, the snapshot taken under the same lock as the write, so the state
  // taken last is the one that lands on disk.
  std::lock_guard write_lock(write_mutex_);
  std::string text;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [label, live] : live_) merge(label, live, flags);
    // Invalid UTF-8, for instance in a label, is written as replacement characters; the default
    // handler would throw. The text is built under mutex_, which is released before the disk work
    // so window events need not wait for it.
    text = records_.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  }
  std::error_code ec;
  // The error code is not examined: if the folder is still absent, replacing the file fails and
  // that is reported.
  std::filesystem::create_directories(file->parent_path(), ec);
  if (auto done = replace_file(file->string(), text); !done) return Error{"cannot write " + file->string()};
  return ok_status();
}

void WindowStatePlugin::exit(App& app) { (void)save(app, flags_); }

}  // namespace platform
