#include "platform/dialogs.h"

#include <gtk/gtk.h>

#include <memory>

#include "platform/gobject.h"
#include "platform/guard.h"
#include "platform/main_thread.h"
#include "platform/window.h"

namespace platform {
namespace {

GObjectPtr<GtkFileChooserNative> make_dialog(App& app, const FileDialogOptions& o) {
  GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
  const char* accept = "_Open";
  if (o.kind == FileDialogOptions::Kind::Save) action = GTK_FILE_CHOOSER_ACTION_SAVE, accept = "_Save";
  if (o.kind == FileDialogOptions::Kind::Folder) action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, accept = "_Select";
  Window* parent = app.window(o.parent_label);
  // adopt() fits because the new native dialog comes with a reference the caller owns; it is not a
  // floating widget.
  auto dialog = GObjectPtr<GtkFileChooserNative>::adopt(
      gtk_file_chooser_native_new(o.title.c_str(), parent ? parent->gtk() : nullptr, action, accept, "_Cancel"));
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog.get()), TRUE);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog.get());
  gtk_file_chooser_set_local_only(chooser, TRUE);
  if (o.kind == FileDialogOptions::Kind::OpenMany) gtk_file_chooser_set_select_multiple(chooser, TRUE);
  if (o.kind == FileDialogOptions::Kind::Save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  for (const auto& f : o.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();  // floating; the chooser takes it
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
    gtk_file_chooser_add_filter(chooser, filter);
  }
  if (o.folder) gtk_file_chooser_set_current_folder(chooser, o.folder->c_str());
  if (o.file_name) gtk_file_chooser_set_current_name(chooser, o.file_name->c_str());
  return dialog;
}

FileDialogResult picks(GtkFileChooserNative* dialog, gint response) {
  if (response != GTK_RESPONSE_ACCEPT) return std::nullopt;
  struct FilesFree {
    void operator()(GSList* files) const { g_slist_free_full(files, g_object_unref); }
  };
  std::vector<std::string> paths;
  const std::unique_ptr<GSList, FilesFree> files(gtk_file_chooser_get_files(GTK_FILE_CHOOSER(dialog)));
  for (GSList* it = files.get(); it; it = it->next) {
    GCharPtr path(g_file_get_path(G_FILE(it->data)));
    if (path) paths.emplace_back(path.get());
  }
  return paths;
}

struct Pending {
  GObjectPtr<GtkFileChooserNative> dialog;
  std::function<void(FileDialogResult)> done;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  // Pending is freed on return, so no later response may reach this handler with the same pointer.
  g_signal_handlers_disconnect_by_data(dialog, data);
  // The waiting caller gets an answer even when the picks cannot be read (as cancelled).
  auto result = guarded_or<FileDialogResult>("file dialog", std::nullopt,
                                             [&] { return picks(GTK_FILE_CHOOSER_NATIVE(dialog), response); });
  guarded("file dialog answer", [&] { pending->done(std::move(result)); });
}

}  // namespace

void DialogPlugin::show(App& app, FileDialogOptions options, std::function<void(FileDialogResult)> done) {
  // Whatever can throw here runs before the pointer is released to the signal. On a throw done is
  // not called, and show_blocking() answers in its place.
  auto pending = std::make_unique<Pending>(Pending{make_dialog(app, options), std::move(done)});
  GtkNativeDialog* dialog = GTK_NATIVE_DIALOG(pending->dialog.get());
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending.release());
  gtk_native_dialog_show(dialog);
}

FileDialogResult DialogPlugin::show_blocking(App& app, FileDialogOptions options) {
  // A dialog that cannot be shown answers as cancelled, so the caller does not wait for ever.
  return await_on_main<FileDialogResult>("file dialog", std::nullopt,
                                         [this, &app, options = std::move(options)](auto reply) mutable {
                                           show(app, std::move(options), std::move(reply));
                                         });
}

}  // namespace platform
