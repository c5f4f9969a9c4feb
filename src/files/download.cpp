#include "files/download.h"

#include "files/grants.h"
#include "platform/app.h"
#include "platform/dialogs.h"

namespace files {

void handle_download(platform::Window& window, const platform::DownloadRequest& request,
                     std::function<void(std::optional<std::string>)> decide) {
  platform::App& app = window.app();
  platform::FileDialogOptions o;
  o.kind = platform::FileDialogOptions::Kind::Save;
  o.title = "Save";
  const auto split = split_path(request.proposed_path);
  if (split.name) o.file_name = utf8_lossy(*split.name);
  if (split.parent && !split.parent->empty()) o.folder = std::string(*split.parent);
  o.parent_label = window.label();
  auto* dialogs = app.plugin<platform::DialogPlugin>();
  if (!dialogs) std::abort();  // the dialog plugin is always registered
  // The window may close while the dialog is open: nothing below refers to it.
  dialogs->show(app, std::move(o), [&app, decide = std::move(decide)](platform::FileDialogResult picked) {
    if (!picked || picked->empty()) return decide(std::nullopt);
    app.state<Grants>()->add_file_grant(picked->front());  // granted before a byte is written
    decide(picked->front());
  });
}

}  // namespace files
