// The floor of the app-window benchmark: a bare GTK program with one WebKitGTK view (the hub)
// that opens a second view in a window of its own on the same kind of scheme page, and closes
// it again, when the page asks. Pages are files of a folder, served on the private scheme
// "bench" from memory (read once, at the first request).
//
//   bench_window_floor ROOT     shows bench://localhost/index.html of ROOT
//
// The hub page asks with webkit.messageHandlers.open.postMessage(path); an app page closes its
// own window with webkit.messageHandlers.close.postMessage(""). Window titles follow
// document.title, which is how the pages report.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

std::string root;
std::map<std::string, GBytes*> files;  // kept for the whole run

void serve(WebKitURISchemeRequest* request, gpointer) {
  const std::string path = webkit_uri_scheme_request_get_path(request);
  auto it = files.find(path);
  if (it == files.end()) {
    gchar* data = nullptr;
    gsize size = 0;
    if (!g_file_get_contents((root + path).c_str(), &data, &size, nullptr)) {
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    it = files.emplace(path, g_bytes_new_take(data, size)).first;
  }
  GInputStream* stream = g_memory_input_stream_new_from_bytes(it->second);
  const char* type = g_str_has_suffix(path.c_str(), ".js") ? "text/javascript" : "text/html";
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(g_bytes_get_size(it->second)), type);
  g_object_unref(stream);
}

void follow_title(WebKitWebView* view, GParamSpec*, gpointer window) {
  const char* title = webkit_web_view_get_title(view);
  if (title && *title) gtk_window_set_title(GTK_WINDOW(window), title);
}

GtkWidget* window_with(WebKitUserContentManager* ucm, const std::string& url, int width, int height) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(ucm);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "notify::title", G_CALLBACK(follow_title), window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url.c_str());
  gtk_widget_show_all(window);
  return window;
}

void close_app(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer window) {
  gtk_widget_destroy(GTK_WIDGET(window));
}

void open_app(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer) {
  JSCValue* value = webkit_javascript_result_get_js_value(message);
  gchar* path = jsc_value_to_string(value);
  // A user content manager of its own, like the shell's windows, with the close message.
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(ucm, "close");
  GtkWidget* window = window_with(ucm, std::string("bench://localhost") + path, 1440, 900);
  g_signal_connect(ucm, "script-message-received::close", G_CALLBACK(close_app), window);
  g_object_unref(ucm);  // the view holds it
  g_free(path);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_window_floor ROOT\n");
    return 2;
  }
  root = argv[1];
  webkit_web_context_register_uri_scheme(webkit_web_context_get_default(), "bench", serve, nullptr, nullptr);
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(ucm, "open");
  g_signal_connect(ucm, "script-message-received::open", G_CALLBACK(open_app), nullptr);
  GtkWidget* hub = window_with(ucm, "bench://localhost/index.html", 1440, 900);
  g_object_unref(ucm);
  g_signal_connect(hub, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_main();
  return 0;
}
