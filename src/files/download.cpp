#include "files/download.h"

#include "files/grants.h"
#include "platform/app.h"
#include "platform/dialogs.h"

namespace files {

std::optional<std::string> handle_download(platform::Window& window, const platform::DownloadRequest& request) {
  platform::App& app = window.app();
  platform::FileDialogOptions o;
  o.kind = platform::FileDialogOptions::Kind::Save;
  o.title = "Save";
  const auto split = split_path(request.proposed_path);
  if (split.name) o.file_name = utf8_lossy(*split.name);
  if (split.parent && !split.parent->empty()) o.folder = std::string(*split.parent);
  o.parent_label = window.label();
  // A modal dialog with a nested main loop: the GUI keeps running while the download waits.
  auto* dialogs = app.plugin<platform::DialogPlugin>();
  if (!dialogs) std::abort();
  auto picked = dialogs->run_modal(app, std::move(o));
  if (!picked || picked->empty()) return std::nullopt;
  app.state<Grants>()->add_file_grant(picked->front());
  return picked->front();
}

}  // namespace files
