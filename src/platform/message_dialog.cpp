#include "platform/message_dialog.h"

#include <gtk/gtk.h>

#include <memory>

#include "platform/guard.h"
#include "platform/main_thread.h"

namespace platform {
namespace {

using Done = std::function<void(bool)>;

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  // Taken back first: the dialog answers once, whatever it emits while it is destroyed.
  std::unique_ptr<Done> done(static_cast<Done*>(data));
  g_signal_handlers_disconnect_by_data(dialog, data);
  gtk_widget_destroy(GTK_WIDGET(dialog));
  if (*done) guarded("message dialog answer", [&] { (*done)(response == GTK_RESPONSE_ACCEPT); });
}

}  // namespace

void show_message_dialog(MessageDialogOptions options, Done done) {
  run_or_post([options = std::move(options), done = std::move(done)]() mutable {
    const bool ok_only = options.buttons.empty();
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_INFO,
                                               ok_only ? GTK_BUTTONS_OK : GTK_BUTTONS_NONE, "%s", options.text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), options.title.c_str());
    for (const auto& b : options.buttons)
      gtk_dialog_add_button(GTK_DIALOG(dialog), b.label.c_str(),
                            b.role == MessageButton::Role::Accept ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_CANCEL);
    // The window manager's close button, Escape and the cancelling button all give "no".
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), std::make_unique<Done>(std::move(done)).release());
    gtk_widget_show_all(dialog);
  });
}

}  // namespace platform
