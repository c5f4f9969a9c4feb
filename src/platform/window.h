#pragma once
// Webview windows: a GtkWindow holding one WebKitWebView, known to the application by label.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/gobject.h"
#include "platform/result.h"

namespace platform {

class App;
class Window;

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
};

enum class WindowEventKind { Moved, Resized, CloseRequested, Destroyed, Focused, Unfocused };
struct WindowEvent {
  WindowEventKind kind;
};

// A download the page started: the proposed destination may be replaced by the handler.
struct DownloadRequest {
  std::string uri;
  std::string proposed_path;  // may be empty
};

struct WindowHandlers {
  // Before each navigation: true lets it go on.
  std::function<bool(Window&, const std::string& uri)> navigation;
  // A page asks for a new window: return the window built for it (its webview related to the
  // opener's), or nullptr to refuse.
  std::function<Window*(Window& opener, const std::string& uri)> new_window;
  std::function<void(Window&, const std::string& title)> title_changed;
  // Decide a download's destination by calling decide, now or later (main thread), with the
  // path to save to, or nullopt to refuse the download.
  std::function<void(Window&, const DownloadRequest&, std::function<void(std::optional<std::string>)> decide)> download;
  std::function<void(Window&, const WindowEvent&)> event;
  // A popup was placed and shown (with the size and position its page asked for).
  std::function<void(Window&)> shown;
};

class Window {
 public:
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  const std::string& label() const { return label_; }
  App& app() const { return app_; }
  GtkWindow* gtk() const { return window_; }
  WebKitWebView* webview() const { return webview_; }
  WindowHandlers& handlers() { return handlers_; }
  // Plugins watch windows without taking the shell's event handler.
  void observe(std::function<void(Window&, const WindowEvent&)> observer) { observers_.push_back(std::move(observer)); }

  std::string title() const;
  void set_title(const std::string& title);
  bool is_fullscreen() const { return fullscreen_; }
  bool is_maximized() const { return maximized_; }
  void set_fullscreen(bool on);
  void unminimize();
  void focus();
  bool is_focused() const;
  void close();
  void eval(const std::string& script);

  // Geometry in physical pixels (logical times the scale factor).
  std::optional<Rect> outer_rect() const;
  void set_outer_size(int width, int height);
  void set_outer_position(int x, int y);
  std::optional<Rect> current_monitor() const;
  std::optional<Rect> primary_monitor() const;
  std::vector<Rect> monitors() const;

  // Last known logical inner size and position; kept up to date by the window's events.
  Rect inner_logical() const { return inner_; }
  Rect position_logical() const { return position_; }
  bool is_decorated() const;
  bool is_visible() const;

 private:
  friend class WindowBuilder;
  Window(App& app, std::string label);
  void connect();
  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState*, gpointer);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer);
  static void on_destroy(GtkWidget*, gpointer);
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer);
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer);
  static void on_title(WebKitWebView*, GParamSpec*, gpointer);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer);
  static void on_ready_to_show(WebKitWebView*, gpointer);
  static void on_close(WebKitWebView*, gpointer);
  int scale() const;
  void emit(WindowEventKind kind);

  App& app_;
  std::string label_;
  GtkWindow* window_ = nullptr;       // owned by GTK (a toplevel); destroyed with the window
  WebKitWebView* webview_ = nullptr;  // owned by the window
  WindowHandlers handlers_;
  std::vector<std::function<void(Window&, const WindowEvent&)>> observers_;
  Rect inner_{};
  Rect position_{};
  bool fullscreen_ = false;
  bool maximized_ = false;
};

class WindowBuilder {
 public:
  WindowBuilder(App& app, std::string label, std::string url);
  WindowBuilder& title(std::string t);
  WindowBuilder& inner_size(int width, int height);
  WindowBuilder& min_inner_size(int width, int height);
  WindowBuilder& position(int x, int y);
  WindowBuilder& maximized(bool on);
  WindowBuilder& resizable(bool on);
  // Centred on the screen.
  WindowBuilder& centered();
  // Kept above the parent window; nullptr for none.
  WindowBuilder& parent(Window* window);
  // Scripts that run in the main frame before the page's own, in the order added.
  WindowBuilder& init_script(std::string source);
  // A content security policy every page of the window is held to, as if its answers carried
  // it. The engine enforces it in the page itself, so what it refuses asks no navigation
  // decision. Popups of the window inherit it.
  WindowBuilder& content_policy(std::string policy);
  // Builds the webview as a related view of the opener's (popups), shown when the page is ready.
  WindowBuilder& related_to(WebKitWebView* opener);
  WindowBuilder& handlers(WindowHandlers h);

  Result<Window*> build();

 private:
  App& app_;
  std::string label_, url_, title_;
  std::optional<std::pair<int, int>> size_, min_size_, position_;
  bool maximized_ = false;
  bool resizable_ = true;
  bool centered_ = false;
  Window* parent_ = nullptr;
  std::vector<std::string> scripts_;
  std::string policy_;
  WebKitWebView* related_ = nullptr;
  WindowHandlers handlers_;
};

}  // namespace platform
