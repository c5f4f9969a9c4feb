#pragma once
// Information message dialogs without a parent window, shown without blocking the caller.
#include <functional>
#include <string>
#include <vector>

namespace platform {

struct MessageButton {
  enum class Role { Accept, Cancel };
  std::string label;
  Role role = Role::Accept;
};

struct MessageDialogOptions {
  std::string title;
  std::string text;
  // None: one OK button with the toolkit's own label.
  std::vector<MessageButton> buttons;
};

// Any thread: shows the dialog on the main thread and returns at once. done is called once, on
// the main thread, with true only when a button of the accepting role was chosen; a cancelling
// button, Escape or closing the window gives false.
void show_message_dialog(MessageDialogOptions options, std::function<void(bool)> done);

}  // namespace platform
