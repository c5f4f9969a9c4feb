#include "platform/window.h"

#include <algorithm>

#include "platform/app.h"
#include "platform/guard.h"
#include "platform/ipc.h"
#include "platform/x11.h"

namespace platform {

Window::Window(App& app, std::string label) : app_(app), label_(std::move(label)) {}

Window::~Window() = default;

std::string Window::title() const {
  const char* t = gtk_window_get_title(window_);
  return t ? t : "";
}
void Window::set_title(const std::string& title) { gtk_window_set_title(window_, title.c_str()); }

void Window::set_fullscreen(bool on) {
  if (on)
    gtk_window_fullscreen(window_);
  else
    gtk_window_unfullscreen(window_);
}

void Window::unminimize() { gtk_window_deiconify(window_); }

void Window::focus() {
  // A server timestamp lets the window manager hand focus over instead of flashing the window.
  gtk_window_present_with_time(window_, server_time(gtk_widget_get_window(GTK_WIDGET(window_))));
}

bool Window::is_focused() const { return gtk_window_is_active(window_); }

void Window::close() { gtk_widget_destroy(GTK_WIDGET(window_)); }

void Window::eval(const std::string& script) {
  webkit_web_view_evaluate_javascript(webview_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

int Window::scale() const { return std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window_))); }

std::optional<Rect> Window::outer_rect() const {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  if (!gdk) return std::nullopt;
  GdkRectangle r;
  gdk_window_get_frame_extents(gdk, &r);
  const int s = scale();
  return Rect{r.x * s, r.y * s, r.width * s, r.height * s};
}

void Window::set_outer_size(int width, int height) {
  // GTK sizes the inside of the window: take the frame off the outer size asked for.
  const int s = scale();
  int frame_w = 0, frame_h = 0;
  if (auto outer = outer_rect()) {
    int w = 0, h = 0;
    gtk_window_get_size(window_, &w, &h);
    frame_w = std::max(0, outer->width / s - w);
    frame_h = std::max(0, outer->height / s - h);
  }
  gtk_window_resize(window_, std::max(1, width / s - frame_w), std::max(1, height / s - frame_h));
}

void Window::set_outer_position(int x, int y) {
  const int s = scale();
  gtk_window_move(window_, x / s, y / s);
}

namespace {
Rect monitor_rect(GdkMonitor* m) {
  GdkRectangle r;
  gdk_monitor_get_geometry(m, &r);
  const int s = std::max(1, gdk_monitor_get_scale_factor(m));
  return Rect{r.x * s, r.y * s, r.width * s, r.height * s};
}
}  // namespace

std::vector<Rect> Window::monitors() const {
  std::vector<Rect> out;
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  if (!display) return out;
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i)
    if (GdkMonitor* m = gdk_display_get_monitor(display, i)) out.push_back(monitor_rect(m));
  return out;
}

std::optional<Rect> Window::current_monitor() const {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  if (!gdk || !display) return std::nullopt;
  GdkMonitor* m = gdk_display_get_monitor_at_window(display, gdk);
  if (!m) return std::nullopt;
  return monitor_rect(m);
}

std::optional<Rect> Window::primary_monitor() const {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  GdkMonitor* m = display ? gdk_display_get_primary_monitor(display) : nullptr;
  if (!m) return std::nullopt;
  return monitor_rect(m);
}

bool Window::is_decorated() const { return gtk_window_get_decorated(window_); }
bool Window::is_visible() const { return gtk_widget_get_visible(GTK_WIDGET(window_)); }

void Window::emit(WindowEventKind kind) {
  const WindowEvent event{kind};
  // Signal handlers call this: each listener's failure stays its own.
  for (auto& o : observers_) guarded("window observer", [&] { o(*this, event); });
  if (handlers_.event) guarded("window event handler", [&] { handlers_.event(*this, event); });
}

// --- signals -------------------------------------------------------------------------------

gboolean Window::on_configure(GtkWidget*, GdkEventConfigure* e, gpointer data) {
  auto* self = static_cast<Window*>(data);
  int w = 0, h = 0, x = 0, y = 0;
  gtk_window_get_size(self->window_, &w, &h);
  gtk_window_get_position(self->window_, &x, &y);
  const bool moved = x != self->position_.x || y != self->position_.y;
  const bool resized = w != self->inner_.width || h != self->inner_.height;
  self->inner_ = Rect{0, 0, w, h};
  self->position_ = Rect{x, y, 0, 0};
  (void)e;
  if (resized) self->emit(WindowEventKind::Resized);
  if (moved) self->emit(WindowEventKind::Moved);
  return FALSE;
}

gboolean Window::on_window_state(GtkWidget*, GdkEventWindowState* e, gpointer data) {
  auto* self = static_cast<Window*>(data);
  self->fullscreen_ = e->new_window_state & GDK_WINDOW_STATE_FULLSCREEN;
  self->maximized_ = e->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
  for (auto& o : self->observers_) guarded("window observer", [&] { o(*self, {WindowEventKind::Resized}); });
  return FALSE;
}

gboolean Window::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<Window*>(data);
  self->emit(WindowEventKind::CloseRequested);
  return FALSE;  // go on and destroy
}

void Window::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<Window*>(data);
  self->emit(WindowEventKind::Destroyed);
  // The webview may still emit while it is torn down; nothing must reach the deleted object.
  g_signal_handlers_disconnect_by_data(self->window_, self);
  g_signal_handlers_disconnect_by_data(self->webview_, self);
  self->app_.remove_window(self);  // deletes self
}

gboolean Window::on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<Window*>(data);
  self->emit(WindowEventKind::Focused);
  return FALSE;
}

gboolean Window::on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<Window*>(data);
  self->emit(WindowEventKind::Unfocused);
  return FALSE;
}

void Window::on_title(WebKitWebView* view, GParamSpec*, gpointer data) {
  auto* self = static_cast<Window*>(data);
  const char* t = webkit_web_view_get_title(view);
  if (self->handlers_.title_changed)
    guarded("title handler", [&] { self->handlers_.title_changed(*self, t ? t : ""); });
}

gboolean Window::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer data) {
  auto* self = static_cast<Window*>(data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION || !self->handlers_.navigation) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // A handler that fails keeps the page where it is.
  if (guarded_or("navigation handler", false, [&] { return self->handlers_.navigation(*self, uri ? uri : ""); }))
    webkit_policy_decision_use(decision);
  else
    webkit_policy_decision_ignore(decision);
  return TRUE;
}

GtkWidget* Window::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  auto* self = static_cast<Window*>(data);
  if (!self->handlers_.new_window) return nullptr;
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  Window* popup = guarded_or<Window*>("new-window handler", nullptr,
                                      [&] { return self->handlers_.new_window(*self, uri ? uri : ""); });
  return popup ? GTK_WIDGET(popup->webview_) : nullptr;
}

void Window::on_ready_to_show(WebKitWebView* view, gpointer data) {
  auto* self = static_cast<Window*>(data);
  // The size and place the page asked for; WebKit leaves what it did not ask for at zero.
  GdkRectangle g{};
  webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(view), &g);
  if (g.width > 0 && g.height > 0) gtk_window_resize(self->window_, g.width, g.height);
  if (g.x != 0 || g.y != 0) gtk_window_move(self->window_, g.x, g.y);
  gtk_widget_show_all(GTK_WIDGET(self->window_));
  if (self->handlers_.shown) guarded("shown handler", [&] { self->handlers_.shown(*self); });
}

void Window::on_close(WebKitWebView*, gpointer data) { static_cast<Window*>(data)->close(); }

void Window::connect() {
  GtkWidget* w = GTK_WIDGET(window_);
  g_signal_connect(w, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(w, "window-state-event", G_CALLBACK(on_window_state), this);
  g_signal_connect(w, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(w, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(w, "focus-in-event", G_CALLBACK(on_focus_in), this);
  g_signal_connect(w, "focus-out-event", G_CALLBACK(on_focus_out), this);
  g_signal_connect(webview_, "notify::title", G_CALLBACK(on_title), this);
  g_signal_connect(webview_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(webview_, "create", G_CALLBACK(on_create), this);
  g_signal_connect(webview_, "ready-to-show", G_CALLBACK(on_ready_to_show), this);
  g_signal_connect(webview_, "close", G_CALLBACK(on_close), this);
}

// --- builder -------------------------------------------------------------------------------

WindowBuilder::WindowBuilder(App& app, std::string label, std::string url)
    : app_(app), label_(std::move(label)), url_(std::move(url)) {}
WindowBuilder& WindowBuilder::title(std::string t) {
  title_ = std::move(t);
  return *this;
}
WindowBuilder& WindowBuilder::inner_size(int width, int height) {
  size_ = {width, height};
  return *this;
}
WindowBuilder& WindowBuilder::min_inner_size(int width, int height) {
  min_size_ = {width, height};
  return *this;
}
WindowBuilder& WindowBuilder::position(int x, int y) {
  position_ = {x, y};
  return *this;
}
WindowBuilder& WindowBuilder::maximized(bool on) {
  maximized_ = on;
  return *this;
}
WindowBuilder& WindowBuilder::init_script(std::string source) {
  scripts_.push_back(std::move(source));
  return *this;
}
WindowBuilder& WindowBuilder::related_to(WebKitWebView* opener) {
  related_ = opener;
  return *this;
}
WindowBuilder& WindowBuilder::handlers(WindowHandlers h) {
  handlers_ = std::move(h);
  return *this;
}

namespace {
void add_script(WebKitUserContentManager* ucm, const std::string& source, const char* const* allow = nullptr) {
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(ucm, script);
  webkit_user_script_unref(script);
}
}  // namespace

Result<Window*> WindowBuilder::build() {
  if (app_.window(label_)) return Error{"a window with the label `" + label_ + "` already exists"};
  std::unique_ptr<Window> win(new Window(app_, label_));
  win->handlers_ = std::move(handlers_);

  if (related_) {
    // A related view shares the opener's web process (and its content manager), so the page
    // that opened it keeps a handle on it.
    win->webview_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related_, nullptr));
  } else {
    auto ucm = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    // The invoke function comes before every other script, and only on the app site's own
    // pages: the IPC key never reaches a page elsewhere (a popup may wander off the site).
    const IpcNames& names = app_.ipc_names();
    const std::string site_pattern = names.app_scheme + "://*/*";
    const char* const site_only[] = {site_pattern.c_str(), nullptr};
    add_script(ucm.get(), ipc::init_script(names), site_only);
    for (const auto& s : scripts_) add_script(ucm.get(), s);
    win->webview_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", ucm.get(), nullptr));
  }
  if (!win->webview_) return Error{"the webview could not be created"};

  win->window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(win->window_, title_.c_str());
  if (size_) gtk_window_set_default_size(win->window_, size_->first, size_->second);
  if (min_size_) {
    GdkGeometry hints{};
    hints.min_width = min_size_->first;
    hints.min_height = min_size_->second;
    gtk_window_set_geometry_hints(win->window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  if (position_) gtk_window_move(win->window_, position_->first, position_->second);
  if (maximized_) gtk_window_maximize(win->window_);
  gtk_container_add(GTK_CONTAINER(win->window_), GTK_WIDGET(win->webview_));
  win->connect();

  Window* raw = win.get();
  app_.add_window(std::move(win));
  app_.window_built(*raw);  // plugins may restore a saved state here
  if (!related_) {
    webkit_web_view_load_uri(raw->webview_, url_.c_str());
    gtk_widget_show_all(GTK_WIDGET(raw->window_));
  }
  return raw;
}

}  // namespace platform
