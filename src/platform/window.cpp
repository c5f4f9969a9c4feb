/*
 * Wraps a GTK toplevel that holds one WebKit view and turns their signals into window events and
 * handler calls. WindowBuilder::build() creates both widgets, connects the signals with the Window
 * as their data and hands ownership to the App. The static callbacks get the Window back from that
 * data, and many pass through emit(). Once on_destroy sets destroyed_, queries return neutral
 * values and commands do nothing. GTK works in logical pixels and the Physical types in device
 * pixels, so sizes and places are multiplied or divided by the scale in between.
 */
#include "platform/window.h"

#include <algorithm>

#include "platform/app.h"
#include "platform/gobject.h"
#include "platform/guard.h"
#include "platform/ipc_messages.h"
#include "platform/x11.h"

namespace platform {

Window::Window(App& app, std::string label) : app_(app), label_(std::move(label)) {}

Window::~Window() = default;

// Once destroyed_ is set a new observer is dropped: on_destroy releases the list, and it would
// hear nothing more.
void Window::observe(std::function<void(Window&, const WindowEvent&)> observer) {
  if (!destroyed_) observers_.push_back(std::move(observer));
}

std::string Window::title() const {
  // GTK returns null for a window without a title and keeps ownership of the text, so the caller
  // gets a copy.
  const char* t = destroyed_ ? nullptr : gtk_window_get_title(gtk());
  return t ? t : "";
}
void Window::set_title(const std::string& title) {
  if (!destroyed_) gtk_window_set_title(gtk(), title.c_str());
}

void Window::set_fullscreen(bool on) {
  if (destroyed_) return;
  if (on)
    gtk_window_fullscreen(gtk());
  else
    gtk_window_unfullscreen(gtk());
}

void Window::unminimize() {
  if (!destroyed_) gtk_window_deiconify(gtk());
}

void Window::show() {
  // Shows the webview inside as well; gtk_widget_show would leave a child that was never shown
  // invisible.
  if (!destroyed_) gtk_widget_show_all(GTK_WIDGET(gtk()));
}

void Window::focus() {
  if (destroyed_) return;
  // A server timestamp lets the window manager hand focus over instead of flashing the window.
  gtk_window_present_with_time(gtk(), server_time(gtk_widget_get_window(GTK_WIDGET(gtk()))));
}

bool Window::is_focused() const { return !destroyed_ && gtk_window_is_active(gtk()); }

// gtk_widget_destroy sends no delete-event, so the request is announced here. Listeners cannot
// refuse it, as emit() brings back no answer.
void Window::close() {
  if (destroyed_) return;
  emit(WindowEventKind::CloseRequested);
  // A listener may have destroyed the window during the event, so the flag is read again.
  if (!destroyed_) gtk_widget_destroy(GTK_WIDGET(gtk()));
}

// At least 1, so callers can divide by it.
int Window::scale() const { return destroyed_ ? 1 : std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(gtk()))); }

double Window::scale_factor() const { return scale(); }

// Includes the frame the window manager draws. Empty until the window is realized, because it has
// no GdkWindow before that.
std::optional<PhysicalRect> Window::outer_rect() const {
  GdkWindow* gdk = destroyed_ ? nullptr : gtk_widget_get_window(GTK_WIDGET(gtk()));
  if (!gdk) return std::nullopt;
  GdkRectangle r;
  gdk_window_get_frame_extents(gdk, &r);
  const int s = scale();
  return PhysicalRect{r.x * s, r.y * s, r.width * s, r.height * s};
}

std::optional<PhysicalPosition> Window::outer_position() const {
  auto r = outer_rect();
  if (!r) return std::nullopt;
  return PhysicalPosition{r->x, r->y};
}

// Nothing is returned before the window is realized, when GTK has no real size to report. The size
// is that of the inside: 800x600 at scale 2 gives 1600x1200.
std::optional<PhysicalSize> Window::inner_size() const {
  if (destroyed_ || !gtk_widget_get_realized(GTK_WIDGET(gtk()))) return std::nullopt;
  int w = 0, h = 0;
  gtk_window_get_size(gtk(), &w, &h);
  const int s = scale();
  return PhysicalSize{static_cast<std::uint32_t>(std::max(0, w)) * static_cast<std::uint32_t>(s),
                      static_cast<std::uint32_t>(std::max(0, h)) * static_cast<std::uint32_t>(s)};
}

void Window::set_outer_size(PhysicalSize size) {
  if (destroyed_) return;
  // GTK sizes the inside of the window: take the frame off the outer size asked for.
  const int s = scale();
  // Without a GdkWindow the frame counts as zero, and the whole size asked for goes to the inside.
  int frame_w = 0, frame_h = 0;
  if (auto outer = outer_rect()) {
    int w = 0, h = 0;
    gtk_window_get_size(gtk(), &w, &h);
    // At scale 2, an outer width of 1640 and an inner width of 800 give a frame of 820 - 800 = 20.
    // Asking for 2000 then resizes the inside to 1000 - 20 = 980.
    frame_w = std::max(0, outer->width / s - w);
    frame_h = std::max(0, outer->height / s - h);
  }
  // gtk_window_resize requires sizes above zero, so a request smaller than the frame becomes 1.
  gtk_window_resize(gtk(), std::max(1, static_cast<int>(size.width / s) - frame_w),
                    std::max(1, static_cast<int>(size.height / s) - frame_h));
}

void Window::set_outer_position(PhysicalPosition position) {
  if (destroyed_) return;
  // The division keeps whole logical pixels: at scale 2 an x of 101 becomes 50, which is 100 on
  // the screen.
  const int s = scale();
  gtk_window_move(gtk(), position.x / s, position.y / s);
}

namespace {
// GDK gives monitors in its logical space; times the one scale of the display (X11 has a single
// scale for the whole screen) they are in the server's physical space, where windows are too.
PhysicalRect monitor_rect(GdkMonitor* m, int scale) {
  GdkRectangle r;
  gdk_monitor_get_geometry(m, &r);
  return PhysicalRect{r.x * scale, r.y * scale, r.width * scale, r.height * scale};
}

// Without a display the list is empty. A monitor GDK returns as null is skipped, so the list can
// be shorter than the count.
std::vector<PhysicalRect> monitors_of(GdkDisplay* display, int scale) {
  std::vector<PhysicalRect> out;
  if (!display) return out;
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i)
    if (GdkMonitor* m = gdk_display_get_monitor(display, i)) out.push_back(monitor_rect(m, scale));
  return out;
}
}  // namespace

// Takes the scale of the first monitor, as there is no window to ask; 1 when there is no display
// or no monitor.
int display_scale() {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* first = display ? gdk_display_get_monitor(display, 0) : nullptr;
  return first ? std::max(1, gdk_monitor_get_scale_factor(first)) : 1;
}

std::vector<PhysicalRect> display_monitors() { return monitors_of(gdk_display_get_default(), display_scale()); }

std::vector<PhysicalRect> Window::monitors() const {
  return monitors_of(destroyed_ ? nullptr : gtk_widget_get_display(GTK_WIDGET(gtk())), scale());
}

// Empty until the window is realized, since GDK finds the monitor from the GdkWindow.
std::optional<PhysicalRect> Window::current_monitor() const {
  GdkWindow* gdk = destroyed_ ? nullptr : gtk_widget_get_window(GTK_WIDGET(gtk()));
  GdkDisplay* display = destroyed_ ? nullptr : gtk_widget_get_display(GTK_WIDGET(gtk()));
  if (!gdk || !display) return std::nullopt;
  GdkMonitor* m = gdk_display_get_monitor_at_window(display, gdk);
  if (!m) return std::nullopt;
  return monitor_rect(m, scale());
}

std::optional<PhysicalRect> Window::primary_monitor() const {
  GdkDisplay* display = destroyed_ ? nullptr : gtk_widget_get_display(GTK_WIDGET(gtk()));
  // A display need not have a monitor marked as primary; the result is empty then.
  GdkMonitor* m = display ? gdk_display_get_primary_monitor(display) : nullptr;
  if (!m) return std::nullopt;
  return monitor_rect(m, scale());
}

bool Window::is_decorated() const { return !destroyed_ && gtk_window_get_decorated(gtk()); }
bool Window::is_visible() const { return !destroyed_ && gtk_widget_get_visible(GTK_WIDGET(gtk())); }

// Delivers to the observers in the order they were added, then to the event handler unless
// observers_only is set.
void Window::emit(WindowEventKind kind, bool observers_only) {
  const WindowEvent event{kind};
  const bool destroying = kind == WindowEventKind::Destroyed;
  // Copies: a callee may add an observer, or close this window and so release them all. Signal
  // handlers call this: each listener's failure stays its own.
  const auto observers = observers_;
  const auto handler = observers_only ? nullptr : handlers_.event;
  for (const auto& o : observers) {
    // If a listener destroys the window, the nested on_destroy has already sent Destroyed, so the
    // rest of this older event is dropped and does not arrive after it. Destroyed itself must
    // pass, because the flag is set before it is sent.
    if (destroyed_ && !destroying) return;
    guarded("window observer", [&] { o(*this, event); });
  }
  if (handler && (!destroyed_ || destroying)) guarded("window event handler", [&] { handler(*this, event); });
}

// --- signals -------------------------------------------------------------------------------

gboolean Window::on_configure(GtkWidget*, GdkEventConfigure*, gpointer data) {
  auto* self = static_cast<Window*>(data);
  int w = 0, h = 0, x = 0, y = 0;
  gtk_window_get_size(self->gtk(), &w, &h);
  gtk_window_get_position(self->gtk(), &x, &y);
  // GTK sends the same signal for moves and resizes, so the values are compared with the last ones
  // seen to tell which happened.
  const bool moved = x != self->position_.x || y != self->position_.y;
  const bool resized = w != self->inner_.width || h != self->inner_.height;
  // Stored before the events go out, so a configure that arrives while a listener runs is compared
  // with the new values.
  self->inner_ = LogicalSize{w, h};
  self->position_ = LogicalPosition{x, y};
  if (resized) self->emit(WindowEventKind::Resized);
  // If a Resized listener destroyed the window, emit() sends nothing here; the object itself still
  // exists, as its deletion waits for the idle main loop.
  if (moved) self->emit(WindowEventKind::Moved);
  return FALSE;
}

gboolean Window::on_window_state(GtkWidget*, GdkEventWindowState* e, gpointer data) {
  auto* self = static_cast<Window*>(data);
  // Both flags are set before the event, so observers that read them get the new state.
  self->fullscreen_ = e->new_window_state & GDK_WINDOW_STATE_FULLSCREEN;
  self->maximized_ = e->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
  self->emit(WindowEventKind::Resized, true);  // watchers of the state; the size follows in its own event
  return FALSE;
}

// Handles a close that comes from the window manager. GTK destroys the widget afterwards, which
// leads to on_destroy. Window::close() does not pass through here and announces the request
// itself.
gboolean Window::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<Window*>(data);
  self->emit(WindowEventKind::CloseRequested);
  return FALSE;  // go on and destroy
}

void Window::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<Window*>(data);
  // GTK can emit "destroy" more than once for a widget; only the first run may announce it and
  // hand the object over for removal.
  if (self->destroyed_) return;
  // Set before the event, so a listener that calls back into this object gets the neutral answers,
  // and a close() from it does nothing.
  self->destroyed_ = true;
  self->emit(WindowEventKind::Destroyed);
  // Nothing reaches this object from GTK any more, and what the callbacks hold is let go.
  g_signal_handlers_disconnect_by_data(self->gtk(), self);
  // The webview has its own signals connected to this object. A reference held elsewhere could
  // keep it emitting after this Window is deleted.
  g_signal_handlers_disconnect_by_data(self->webview(), self);
  self->observers_.clear();
  self->handlers_ = WindowHandlers{};
  // Deleted once the main loop is idle, not here: callers up the stack (an event being
  // delivered, a command that closed it) may still hold it.
  self->app_.remove_window(self);
}

gboolean Window::on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<Window*>(data)->emit(WindowEventKind::Focused);
  return FALSE;
}

gboolean Window::on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<Window*>(data)->emit(WindowEventKind::Unfocused);
  return FALSE;
}

void Window::on_scale(GtkWidget*, GParamSpec*, gpointer data) {
  static_cast<Window*>(data)->emit(WindowEventKind::ScaleChanged);
}

void Window::on_title(WebKitWebView* view, GParamSpec*, gpointer data) {
  auto* self = static_cast<Window*>(data);
  const char* t = webkit_web_view_get_title(view);
  if (self->handlers_.title_changed)
    guarded("title handler", [&] { self->handlers_.title_changed(*self, t ? t : ""); });
}

// Asks the navigation handler whether the view may go to an address. FALSE leaves the decision to
// WebKit, as for other decision types or when no handler is set; TRUE tells it that the decision
// was settled here.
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

// WebKit loads the popup's page into the view returned here, which must be related to the opener,
// so the handler has to build its window with related_to(). Null refuses the popup, also when
// there is no handler or it fails.
GtkWidget* Window::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  auto* self = static_cast<Window*>(data);
  if (!self->handlers_.new_window) return nullptr;
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  Window* popup = guarded_or<Window*>("new-window handler", nullptr,
                                      [&] { return self->handlers_.new_window(*self, uri ? uri : ""); });
  return popup ? GTK_WIDGET(popup->webview()) : nullptr;
}

// Completes the opening of a popup: build() leaves a related window hidden, and WebKit sends this
// signal once the view may be shown.
void Window::on_ready_to_show(WebKitWebView* view, gpointer data) {
  auto* self = static_cast<Window*>(data);
  // The size and place the page asked for; WebKit leaves what it did not ask for at zero.
  GdkRectangle g{};
  webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(view), &g);
  // Both sides must be given; otherwise the size set by the builder stays.
  if (g.width > 0 && g.height > 0) gtk_window_resize(self->gtk(), g.width, g.height);
  if (g.x != 0 || g.y != 0) gtk_window_move(self->gtk(), g.x, g.y);
  gtk_widget_show_all(GTK_WIDGET(self->gtk()));
  if (self->handlers_.shown) guarded("shown handler", [&] { self->handlers_.shown(*self); });
}

// Runs when the page closes itself, as with window.close() in a script.
void Window::on_close(WebKitWebView*, gpointer data) { static_cast<Window*>(data)->close(); }

// Each handler gets this as its data, which is what on_destroy disconnects by; one connected with
// other data would stay behind. Both widgets must exist before the call.
void Window::connect() {
  GtkWidget* w = GTK_WIDGET(gtk());
  g_signal_connect(w, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(w, "window-state-event", G_CALLBACK(on_window_state), this);
  g_signal_connect(w, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(w, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(w, "focus-in-event", G_CALLBACK(on_focus_in), this);
  g_signal_connect(w, "focus-out-event", G_CALLBACK(on_focus_out), this);
  g_signal_connect(w, "notify::scale-factor", G_CALLBACK(on_scale), this);
  g_signal_connect(webview(), "notify::title", G_CALLBACK(on_title), this);
  g_signal_connect(webview(), "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(webview(), "create", G_CALLBACK(on_create), this);
  g_signal_connect(webview(), "ready-to-show", G_CALLBACK(on_ready_to_show), this);
  g_signal_connect(webview(), "close", G_CALLBACK(on_close), this);
}

// --- builder -------------------------------------------------------------------------------

WindowBuilder::WindowBuilder(App& app, std::string label, std::string url)
    : app_(app), label_(std::move(label)), url_(std::move(url)) {}
WindowBuilder& WindowBuilder::title(std::string t) {
  title_ = std::move(t);
  return *this;
}
// In logical pixels, as is min_inner_size(), while position() takes physical ones.
WindowBuilder& WindowBuilder::inner_size(int width, int height) {
  size_ = {width, height};
  return *this;
}
WindowBuilder& WindowBuilder::min_inner_size(int width, int height) {
  min_size_ = {width, height};
  return *this;
}
WindowBuilder& WindowBuilder::position(PhysicalPosition at) {
  position_ = at;
  return *this;
}
WindowBuilder& WindowBuilder::maximized(bool on) {
  maximized_ = on;
  return *this;
}
WindowBuilder& WindowBuilder::resizable(bool on) {
  resizable_ = on;
  return *this;
}
WindowBuilder& WindowBuilder::centered() {
  centered_ = true;
  return *this;
}
// Kept as a plain pointer, so the parent must still exist when build() runs.
WindowBuilder& WindowBuilder::parent(Window* window) {
  parent_ = window;
  return *this;
}
WindowBuilder& WindowBuilder::init_script(std::string source) {
  scripts_.push_back(std::move(source));
  return *this;
}
WindowBuilder& WindowBuilder::content_policy(std::string policy) {
  policy_ = std::move(policy);
  return *this;
}
// Changes what build() does: init_script(), content_policy() and the address are not used, and
// build() neither loads nor shows the window. The opener is a plain pointer and must be alive
// until then.
WindowBuilder& WindowBuilder::related_to(WebKitWebView* opener) {
  related_ = opener;
  return *this;
}
WindowBuilder& WindowBuilder::handlers(WindowHandlers h) {
  handlers_ = std::move(h);
  return *this;
}

namespace {
// The script runs in the top frame only, before the page's own scripts; the two null lists put no
// limit on addresses. The manager takes its own reference, so the local one can go.
void add_script(WebKitUserContentManager* ucm, const std::string& source) {
  using UserScriptPtr = GRefPtr<WebKitUserScript, webkit_user_script_ref, webkit_user_script_unref>;
  const auto script =
      UserScriptPtr::adopt(webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  webkit_user_content_manager_add_script(ucm, script.get());
}
}  // namespace

Result<Window*> WindowBuilder::build() {
  if (app_.window(label_)) return Error{"a window with the label `" + label_ + "` already exists"};
  std::unique_ptr<Window> win(new Window(app_, label_));
  // Moved out of the builder, so a second build() cannot count on having them.
  win->handlers_ = std::move(handlers_);

  if (related_) {
    // A related view shares the opener's web process (and its content manager), so the page
    // that opened it keeps a handle on it.
    win->webview_ = GObjectPtr<WebKitWebView>::adopt(
        WEBKIT_WEB_VIEW(g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related_, nullptr))));
  } else {
    auto ucm = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    for (const auto& s : scripts_) add_script(ucm.get(), s);
    // The content manager and the policy can only be given at construction. g_object_ref_sink
    // turns the floating reference into an owned one, which adopt takes over without adding
    // another.
    win->webview_ = GObjectPtr<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(g_object_ref_sink(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", ucm.get(), "default-content-security-policy",
                     policy_.empty() ? nullptr : policy_.c_str(), nullptr))));
  }
  if (!win->webview_) return Error{"the webview could not be created"};
  ipc::attach(app_, win->webview_.get());  // popups' pages call the shell like any other

  // GTK keeps toplevels in its own list; this reference keeps the object alive past its destroy.
  win->window_ = GObjectPtr<GtkWindow>::ref(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL)));
  GtkWindow* w = win->gtk();
  gtk_window_set_title(w, title_.c_str());
  if (size_) gtk_window_set_default_size(w, size_->first, size_->second);
  if (min_size_) {
    GdkGeometry hints{};
    hints.min_width = min_size_->first;
    hints.min_height = min_size_->second;
    gtk_window_set_geometry_hints(w, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  if (position_) {
    // Before the window is mapped this is the position asked of the window manager.
    const int s = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(w)));
    gtk_window_move(w, position_->x / s, position_->y / s);
  }
  if (maximized_) gtk_window_maximize(w);
  if (!resizable_) gtk_window_set_resizable(w, FALSE);
  if (parent_) gtk_window_set_transient_for(w, parent_->gtk());
  if (centered_) gtk_window_set_position(w, GTK_WIN_POS_CENTER);
  gtk_container_add(GTK_CONTAINER(w), GTK_WIDGET(win->webview()));
  win->connect();

  // Taken before the move: the App owns the window from the next line on, and the caller only
  // borrows the pointer.
  Window* raw = win.get();
  app_.add_window(std::move(win));
  app_.window_built(*raw);  // plugins may restore a saved state here
  // Comes after window_built(), so a size or place restored there applies before the window is
  // shown. For a related window WebKit loads the page, and on_ready_to_show shows it.
  if (!related_) {
    webkit_web_view_load_uri(raw->webview(), url_.c_str());
    gtk_widget_show_all(GTK_WIDGET(raw->gtk()));
  }
  return raw;
}

}  // namespace platform
