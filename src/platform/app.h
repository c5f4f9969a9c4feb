#pragma once
// The application: GTK main loop on the main thread, the registry of shared states, the windows
// by label, the plugins and the async runtime.
//
// Thread rules: state(), context(), runtime(), folders and run_or_post() may be used from any
// thread; windows and everything GTK are for the main thread only.
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "platform/context.h"
#include "platform/ipc.h"
#include "platform/result.h"
#include "platform/runtime.h"
#include "platform/scheme.h"

namespace platform {

class App;
class Window;

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string_view name() const = 0;
  // Called in registration order while the application is built, before the set-up.
  virtual Status init(App&) { return ok_status(); }
  // Called on the main thread when a window has been built, before it is shown.
  virtual void window_created(Window&) {}
  // Called on the main thread when the event loop has ended.
  virtual void exit(App&) {}
};

// How the error of App::run begins when there is no display to open windows on.
inline constexpr std::string_view kNoDisplay = "no display";

using AppSchemeHandler = std::function<void(App&, SchemeRequest, Responder)>;
using SetupHandler = std::function<Status(App&)>;

// What the application is made of; the builder of program start fills it in.
struct AppDescription {
  std::vector<std::unique_ptr<Plugin>> plugins;
  // The app's own schemes. Each is display-isolated: only pages of the same scheme may load
  // from it, so a page on any other address (a popup gone outside, a data: frame) can neither
  // show its images nor run its scripts.
  std::vector<std::pair<std::string, AppSchemeHandler>> schemes;
  InvokeHandler invoke;
  IpcNames ipc;
  SetupHandler setup;
};

class App {
 public:
  // Builds the application and runs its event loop; returns only when building fails.
  // Its error text begins with kNoDisplay when no display could be opened.
  static Error run(AppDescription description, AppContext context, int argc, char** argv);

  const AppContext& context() const { return context_; }
  Runtime& runtime() { return runtime_; }
  const IpcNames& ipc_names() const { return ipc_names_; }
  const std::vector<std::string>& args() const { return args_; }

  // The per-user folders, named by the application identifier; none when HOME is unknown.
  std::optional<std::filesystem::path> data_dir() const;
  std::optional<std::filesystem::path> config_dir() const;
  // The installed program's resource folder; none when the executable's place is unknown.
  std::optional<std::filesystem::path> resource_dir() const;

  // Shared states, one per type, registered once and kept until the process ends.
  template <class T>
  void manage(std::shared_ptr<T> state) {
    std::lock_guard lock(states_mutex_);
    states_.emplace(std::type_index(typeid(T)), std::move(state));
  }
  template <class T>
  std::shared_ptr<T> try_state() const {
    std::lock_guard lock(states_mutex_);
    auto it = states_.find(std::type_index(typeid(T)));
    return it == states_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }
  // A missing state is a broken invariant: the process ends.
  template <class T>
  std::shared_ptr<T> state() const {
    auto s = try_state<T>();
    if (!s) {
      std::fprintf(stderr, "state not managed: %s\n", typeid(T).name());
      std::abort();
    }
    return s;
  }

  template <class P>
  P* plugin() const {
    for (const auto& p : plugins_)
      if (auto* hit = dynamic_cast<P*>(p.get())) return hit;
    return nullptr;
  }

  // Windows by label (main thread).
  Window* window(std::string_view label) const;
  std::vector<Window*> windows() const;
  Window* window_for_webview(WebKitWebView* view) const;

  // Takes the page calls that passed the permission check (main thread).
  const InvokeHandler& invoke_handler() const { return invoke_; }

  // Ends the event loop; the process then exits with code.
  void exit(int code);
  // Ends the event loop like exit(0); once every plugin has finished its exit, the process is
  // replaced by program, started with this process's arguments (main thread).
  void restart(std::string program);
  bool restarting() const { return !restart_program_.empty(); }

  // Blocks until the set-up routine has run (any thread but the main one).
  void wait_until_set_up();

 private:
  friend class Window;
  friend class WindowBuilder;
  App(AppContext context, std::vector<std::string> args);
  void add_window(std::unique_ptr<Window> window);
  void remove_window(Window* window);
  void window_built(Window& window);

  AppContext context_;
  std::vector<std::string> args_;
  Runtime runtime_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  InvokeHandler invoke_;
  IpcNames ipc_names_;
  mutable std::mutex states_mutex_;
  std::map<std::type_index, std::shared_ptr<void>> states_;
  std::map<std::string, std::unique_ptr<Window>, std::less<>> windows_;
  int exit_code_ = 0;
  std::string restart_program_;
  bool running_ = false;
  std::mutex set_up_mutex_;
  std::condition_variable set_up_changed_;
  bool set_up_ = false;
};

}  // namespace platform
