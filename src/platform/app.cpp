#include "platform/app.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <thread>

#include "platform/guard.h"
#include "platform/ipc_messages.h"
#include "platform/main_thread.h"
#include "platform/restart.h"
#include "platform/window.h"

namespace platform {

App::App(AppContext context, std::vector<std::string> args)
    : context_(std::move(context)),
      args_(std::move(args)),
      runtime_(std::max(2u, std::min(8u, std::thread::hardware_concurrency()))) {}

std::optional<std::filesystem::path> App::data_dir() const {
  const char* base = g_get_user_data_dir();
  if (!base || !*base) return std::nullopt;
  return std::filesystem::path(base) / context_.identifier;
}

std::optional<std::filesystem::path> App::config_dir() const {
  const char* base = g_get_user_config_dir();
  if (!base || !*base) return std::nullopt;
  return std::filesystem::path(base) / context_.identifier;
}

std::optional<std::filesystem::path> App::resource_dir() const {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  // Installed as <prefix>/bin/<binary>, with its resources in <prefix>/share/<binary>.
  return (exe.parent_path().parent_path() / "share" / context_.main_binary_name).lexically_normal();
}

Window* App::window(std::string_view label) const {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

std::vector<Window*> App::windows() const {
  std::vector<Window*> out;
  for (const auto& [label, w] : windows_) out.push_back(w.get());
  return out;
}

Window* App::window_for_webview(WebKitWebView* view) const {
  if (!view) return nullptr;
  for (const auto& [label, w] : windows_)
    if (w->webview() == view) return w.get();
  return nullptr;
}

void App::add_window(std::unique_ptr<Window> window) {
  std::string label = window->label();
  windows_.emplace(std::move(label), std::move(window));
}

void App::remove_window(Window* window) {
  auto it = windows_.find(window->label());
  if (it != windows_.end() && it->second.get() == window) {
    // Called from the window's own destroy signal: whoever delivered the event that closed it
    // may still use it on the way back, so it is deleted once the main loop is idle.
    std::shared_ptr<Window> gone(std::move(it->second));
    windows_.erase(it);
    post([gone] {});
  }
  if (windows_.empty() && running_) gtk_main_quit();  // the last window closed: the app ends
}

void App::window_built(Window& window) {
  // A plugin that fails on one window leaves the window and the other plugins as they are.
  for (auto& p : plugins_) guarded("plugin window_created", [&] { p->window_created(window); });
}

void App::wait_until_set_up() {
  std::unique_lock lock(set_up_mutex_);
  set_up_changed_.wait(lock, [this] { return set_up_; });
}

void App::exit(int code) {
  exit_code_ = code;
  if (running_) gtk_main_quit();
}

void App::restart(std::string program) {
  restart_program_ = std::move(program);
  exit(0);
}

namespace {

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data);

// Hands the download to its window's handler, which decides now or later.
void ask_for_destination(App* app, WebKitDownload* download, gchar* suggested) {
  Window* window = app->window_for_webview(webkit_download_get_web_view(download));
  if (!window || !window->handlers().download) {
    webkit_download_cancel(download);  // a download never lands anywhere on its own
    return;
  }
  DownloadRequest request;
  if (WebKitURIResponse* r = webkit_download_get_response(download))
    if (const char* u = webkit_uri_response_get_uri(r)) request.uri = u;
  std::string name = suggested ? suggested : "";
  if (const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); dir && !name.empty())
    request.proposed_path = (std::filesystem::path(dir) / name).string();
  else
    request.proposed_path = name;
  auto held = GObjectPtr<WebKitDownload>::ref(download);
  auto decide = [held](std::optional<std::string> chosen) {
    if (!chosen) {
      webkit_download_cancel(held.get());
      return;
    }
    GCharPtr uri(g_filename_to_uri(chosen->c_str(), nullptr, nullptr));
    webkit_download_set_allow_overwrite(held.get(), TRUE);  // the person confirmed any replacement
    webkit_download_set_destination(held.get(), uri ? uri.get() : chosen->c_str());
  };
  window->handlers().download(*window, request, decide);
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
  // Returning TRUE without a destination holds the download until it is decided; a handler
  // that fails refuses it rather than holding it for ever.
  if (!guarded("download handler", [&] { ask_for_destination(static_cast<App*>(data), download, suggested); }))
    webkit_download_cancel(download);
  return TRUE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), data);
}

// A request to end (the session ending, kill, Ctrl+C, a closed terminal) ends the application as
// its last window closing does: the loop ends, the plugins save their state, the process exits
// with 0, instead of dying wherever the signal found it.
gboolean on_end_signal(gpointer data) {
  guarded("end signal", [data] { static_cast<App*>(data)->exit(0); });
  return G_SOURCE_CONTINUE;
}

}  // namespace

Error App::run(AppDescription description, AppContext context, int argc, char** argv) {
  mark_main_thread();
  std::vector<std::string> args(argv, argv + argc);
  // The application lives until the process ends; threads may hold a reference to it.
  static std::unique_ptr<App> holder;
  holder.reset(new App(std::move(context), std::move(args)));
  App& app = *holder;
  app.plugins_ = std::move(description.plugins);
  app.invoke_ = std::move(description.invoke);
  app.ipc_names_ = std::move(description.ipc);

  const Status threw = Error{"an exception was thrown"};
  for (auto& plugin : app.plugins_)
    if (auto status = guarded_or("plugin init", threw, [&] { return plugin->init(app); }); !status)
      return Error{"plugin " + std::string(plugin->name()) + " failed to initialize: " + status.error().message};

  // X11 first: only there can GTK 3 put a window at a position of its own choosing (Wayland
  // leaves every placement to the compositor), and windows are placed by position. Any other
  // backend when no X server is reachable; GDK_BACKEND still overrides both.
  gdk_set_allowed_backends("x11,*");
  if (!gtk_init_check(&argc, &argv)) {
    auto named = [](const char* name) {
      const char* value = g_getenv(name);
      return value && *value ? value : nullptr;
    };
    const char* x11 = named("DISPLAY");
    const char* wayland = named("WAYLAND_DISPLAY");
    std::string text(kNoDisplay);
    if (!x11 && !wayland) return Error{text + ": neither DISPLAY nor WAYLAND_DISPLAY is set"};
    text += ": cannot open";
    if (x11) text += std::string(" DISPLAY ") + x11;
    if (x11 && wayland) text += " or";
    if (wayland) text += std::string(" WAYLAND_DISPLAY ") + wayland;
    return Error{text};
  }

  const Icon& icon = app.context_.default_window_icon;
  if (icon.width > 0 && icon.rgba.size() == static_cast<size_t>(icon.width) * icon.height * 4) {
    auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_data(
        icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4, nullptr, nullptr));
    gtk_window_set_default_icon(pixbuf.get());
  }

  WebKitWebContext* web = webkit_web_context_get_default();
  ipc::load_extension(app);
  for (auto& [scheme, handler] : description.schemes) {
    webkit_security_manager_register_uri_scheme_as_display_isolated(webkit_web_context_get_security_manager(web),
                                                                    scheme.c_str());
    register_scheme(scheme, [&app, h = std::move(handler)](SchemeRequest request, Responder responder) {
      h(app, std::move(request), std::move(responder));
    });
  }
  g_signal_connect(web, "download-started", G_CALLBACK(on_download_started), &app);

  std::optional<Error> setup_error;
  post([&] {
    if (description.setup)
      if (auto status = guarded_or("set-up", threw, [&] { return description.setup(app); }); !status) {
        setup_error = Error{status.error()};
        gtk_main_quit();
        return;
      }
    std::lock_guard lock(app.set_up_mutex_);
    app.set_up_ = true;
    app.set_up_changed_.notify_all();
  });
  for (int signum : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(signum, on_end_signal, &app);
  app.running_ = true;
  gtk_main();
  app.running_ = false;
  if (setup_error) return *setup_error;
  for (auto& plugin : app.plugins_) guarded("plugin exit", [&] { plugin->exit(app); });
  std::fflush(nullptr);
  if (app.restarting()) exec_program(app.restart_program_, app.args_);
  _exit(app.exit_code_);
}

}  // namespace platform
