#pragma once
// Webview windows: a GtkWindow holding one WebKitWebView, known to the application by label.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/geometry.h"
#include "platform/gobject.h"
#include "platform/result.h"

namespace platform {

class App;
class Window;

enum class WindowEventKind { Moved, Resized, CloseRequested, Destroyed, Focused, Unfocused, ScaleChanged };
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

// Lifetime: a window stays a valid object until the main loop is idle after its destruction,
// so a handler may close its own window (or the window may be destroyed under it) during any
// event. Once destroyed it is no longer found by label, its GTK signals are disconnected, its
// handlers and observers are released, and its operations do nothing.
class Window {
 public:
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  const std::string& label() const { return label_; }
  App& app() const { return app_; }
  GtkWindow* gtk() const { return window_.get(); }
  WebKitWebView* webview() const { return webview_.get(); }
  WindowHandlers& handlers() { return handlers_; }
  bool is_destroyed() const { return destroyed_; }
  // Plugins watch windows without taking the shell's event handler. Observers are called
  // before the handler, in the order added; one added during an event sees the next event.
  void observe(std::function<void(Window&, const WindowEvent&)> observer);

  std::string title() const;
  void set_title(const std::string& title);
  bool is_fullscreen() const { return fullscreen_; }
  bool is_maximized() const { return maximized_; }
  void set_fullscreen(bool on);
  void unminimize();
  void show();
  void focus();
  bool is_focused() const;
  // Asks the window to close: observers and the handler hear CloseRequested, then it is destroyed.
  void close();

  // Geometry in physical pixels (logical ones times the scale factor); none before the window
  // is on the screen or after it is gone.
  std::optional<PhysicalPosition> outer_position() const;
  std::optional<PhysicalSize> inner_size() const;
  std::optional<PhysicalRect> outer_rect() const;
  double scale_factor() const;
  void set_outer_size(PhysicalSize size);
  void set_outer_position(PhysicalPosition position);
  // Monitors with their full rectangles (not the work area), all in one physical space.
  std::optional<PhysicalRect> current_monitor() const;
  std::optional<PhysicalRect> primary_monitor() const;
  std::vector<PhysicalRect> monitors() const;

  // Last known logical inner size and position; kept up to date by the window's events.
  LogicalSize inner_logical() const { return inner_; }
  LogicalPosition position_logical() const { return position_; }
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
  static void on_scale(GtkWidget*, GParamSpec*, gpointer);
  static void on_title(WebKitWebView*, GParamSpec*, gpointer);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer);
  static void on_ready_to_show(WebKitWebView*, gpointer);
  static void on_close(WebKitWebView*, gpointer);
  int scale() const;
  // Calls the observers and then, unless observers_only, the handler; stops once the window
  // is destroyed (except for the Destroyed event itself).
  void emit(WindowEventKind kind, bool observers_only = false);

  App& app_;
  std::string label_;
  // Our own references: GTK destroys the widgets when the window closes, but the objects stay
  // valid until this Window is deleted.
  GObjectPtr<GtkWindow> window_;
  GObjectPtr<WebKitWebView> webview_;
  WindowHandlers handlers_;
  std::vector<std::function<void(Window&, const WindowEvent&)>> observers_;
  LogicalSize inner_{};
  LogicalPosition position_{};
  bool fullscreen_ = false;
  bool maximized_ = false;
  bool destroyed_ = false;
};

// The monitors of the default display, full rectangles in physical pixels; none before the
// display is open (main thread).
std::vector<PhysicalRect> display_monitors();
// The scale factor of the default display (1 when unknown): logical pixels to physical ones.
int display_scale();

class WindowBuilder {
 public:
  WindowBuilder(App& app, std::string label, std::string url);
  WindowBuilder& title(std::string t);
  // Sizes in logical pixels.
  WindowBuilder& inner_size(int width, int height);
  WindowBuilder& min_inner_size(int width, int height);
  // The outer frame's top-left corner, set before the window is shown.
  WindowBuilder& position(PhysicalPosition at);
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
  std::optional<std::pair<int, int>> size_, min_size_;
  std::optional<PhysicalPosition> position_;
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
