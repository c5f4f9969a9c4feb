#pragma once
// Native file dialogs (GTK's file chooser), modal over the window that asked.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/app.h"

namespace platform {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without leading dots
};

struct FileDialogOptions {
  enum class Kind { Open, OpenMany, Save, Folder } kind = Kind::Open;
  std::string title;
  std::vector<FileFilter> filters;
  std::optional<std::string> folder;     // starting folder
  std::optional<std::string> file_name;  // suggested name (save)
  std::string parent_label;              // the window it is modal over, when it still exists
};

// The picked local paths as bytes (non-local picks left out), or nullopt when cancelled.
using FileDialogResult = std::optional<std::vector<std::string>>;

class DialogPlugin : public Plugin {
 public:
  std::string_view name() const override { return "dialog"; }
  // Main thread: shows the dialog and answers when the person is done; the loop keeps running.
  void show(App& app, FileDialogOptions options, std::function<void(FileDialogResult)> done);
  // Any other thread: waits for the dialog shown on the main thread.
  FileDialogResult show_blocking(App& app, FileDialogOptions options);
};

}  // namespace platform
