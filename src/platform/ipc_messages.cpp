#include "platform/ipc_messages.h"

#include <gio/gunixfdlist.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>

#include "ipcwire/fd_io.h"
#include "ipcwire/wire.h"
#include "platform/app.h"
#include "platform/gobject.h"
#include "platform/guard.h"
#include "platform/ipc.h"
#include "platform/main_thread.h"
#include "platform/thread.h"
#include "platform/window.h"

namespace platform::ipc {
namespace {

// The extension's file name, as the build made it.
constexpr const char* kExtensionFile = PLATFORM_WEB_EXTENSION_FILE;
constexpr size_t kReadInline = 256 * 1024;  // larger bodies are read off the main loop

// One web process of a webview: when it ends, answers still due to it are dropped.
struct Link {
  std::atomic<bool> alive{true};
};

const char* const kLinkKey = "platform-ipc-link";

std::shared_ptr<Link>& link_of(WebKitWebView* view) {
  auto* held = static_cast<std::shared_ptr<Link>*>(g_object_get_data(G_OBJECT(view), kLinkKey));
  return *held;
}

// The reply of one call message; the first answer wins, and one never given fails the call.
class Reply {
 public:
  Reply(WebKitUserMessage* message, std::shared_ptr<Link> link)
      : message_(GObjectPtr<WebKitUserMessage>::ref(message)), link_(std::move(link)) {}
  ~Reply() {
    if (!answered_)
      guarded("call reply", [this] { send(IpcAnswer{IpcAnswer::Kind::Error, "the call was not answered", {}, 0}); });
  }

  void take(IpcAnswer a) {
    if (answered_.exchange(true)) return;
    send(std::move(a));
  }

 private:
  // The bytes go into a sealed memfd on the answering thread; only the reply itself is sent
  // from the main loop.
  void send(IpcAnswer a) {
    if (a.kind == IpcAnswer::Kind::Bytes) {
      UniqueFd fd(ipcwire::sealed_memfd(a.text));
      if (!fd) {
        a = IpcAnswer{IpcAnswer::Kind::Error, "the answer could not be passed on: " + ipcwire::os_error_text(errno), {}, 0};
      } else {
        a.size = a.text.size();
        a.text = {};
        a.file = std::move(fd);
        a.kind = IpcAnswer::Kind::File;
      }
    }
    // The answer may hold a descriptor, which a main-loop task (copied as it is handed over)
    // cannot: it travels behind a shared pointer.
    auto held = std::make_shared<IpcAnswer>(std::move(a));
    run_or_post([message = std::move(message_), link = std::move(link_), held] {
      IpcAnswer& a = *held;
      if (!link->alive) return;  // its web process is gone; nobody waits for the answer
      WebKitUserMessage* reply = nullptr;
      if (a.kind == IpcAnswer::Kind::File) {
        const int fd = a.file.release();
        auto fds = GObjectPtr<GUnixFDList>::adopt(g_unix_fd_list_new_from_array(&fd, 1));  // owns fd now
        reply = webkit_user_message_new_with_fd_list(ipcwire::kBytes, g_variant_new("(t)", a.size), fds.get());
      } else {
        // A message's text must be UTF-8 without NUL bytes: anything else becomes U+FFFD, as a
        // page reading the text from bytes would have it.
        GCharPtr text(g_utf8_make_valid(a.text.data(), static_cast<gssize>(a.text.size())));
        reply = webkit_user_message_new(a.kind == IpcAnswer::Kind::Json ? ipcwire::kJson : ipcwire::kError,
                                        g_variant_new("(s)", text.get()));
      }
      webkit_user_message_send_reply(message.get(), reply);
    });
  }

  GObjectPtr<WebKitUserMessage> message_;
  std::shared_ptr<Link> link_;
  std::atomic<bool> answered_{false};
};

IpcResponder responder_for(WebKitUserMessage* message, std::shared_ptr<Link> link) {
  auto reply = std::make_shared<Reply>(message, std::move(link));
  return IpcResponder(IpcSink([reply](IpcAnswer a) { reply->take(std::move(a)); }));
}

// The whole content of the memfd the extension wrote the body into, copied once from a mapping
// (a read into a new string would first fill it with zeros, a second pass over a whole file).
std::optional<std::string> read_body(int fd) {
  struct stat st{};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) return std::nullopt;
  // Only a memfd sealed against shrinking is mapped: one the other side could cut short under
  // the mapping would end the shell with SIGBUS.
  const int seals = fcntl(fd, F_GET_SEALS);
  if (seals < 0 || !(seals & F_SEAL_SHRINK)) return std::nullopt;
  const auto size = static_cast<size_t>(st.st_size);
  if (size == 0) return std::string();
  void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (map == MAP_FAILED) return std::nullopt;
  std::optional<std::string> body;
  try {
    body.emplace(static_cast<const char*>(map), size);
  } catch (const std::bad_alloc&) {
  }
  munmap(map, size);
  return body;
}

HeaderList headers_of(const char* text) {
  HeaderList headers;
  auto h = nlohmann::json::parse(text, nullptr, false);
  if (h.is_object())
    for (auto& [k, v] : h.items()) headers.emplace_back(k, v.is_string() ? v.get<std::string>() : v.dump());
  return headers;
}

void take_call(WebKitWebView* view, WebKitUserMessage* message, App& app) {
  std::shared_ptr<Link> link = link_of(view);
  IpcResponder reply = responder_for(message, link);
  GVariant* params = webkit_user_message_get_parameters(message);
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE(ipcwire::kCallType)))
    return reply.error("the call could not be read");
  const char *command = nullptr, *frame_uri = nullptr, *json = nullptr, *headers = nullptr;
  gboolean raw = FALSE;
  g_variant_get(params, "(&s&sb&s&s)", &command, &frame_uri, &raw, &json, &headers);

  Window* window = app.window_for_webview(view);
  const char* view_uri = webkit_web_view_get_uri(view);
  if (!window || !call_allowed(command, view_uri ? view_uri : "", frame_uri, app.ipc_names().app_scheme))
    return reply.error(acl_refusal(command));
  auto dispatch = [&app, reply, link, command = std::string(command), headers = headers_of(headers),
                   label = window->label()](std::optional<std::string> body, bool raw) mutable {
    if (!link->alive) return;  // the calling page's process ended while its body was read
    IpcCall call{std::move(command), nlohmann::json(), std::move(headers), std::move(label), &app, reply};
    if (!body) return reply.error("the data of the call could not be read");
    if (raw) {
      call.payload = std::move(*body);
    } else if (!body->empty()) {
      call.payload = nlohmann::json::parse(*body, nullptr, false);
      if (std::get<0>(call.payload).is_discarded()) return reply.error("invalid JSON payload");
    }
    run_call(app.invoke_handler(), call);
  };
  if (!raw) return dispatch(std::string(json), false);
  GUnixFDList* fds = webkit_user_message_get_fd_list(message);
  UniqueFd fd(fds && g_unix_fd_list_get_length(fds) > 0 ? g_unix_fd_list_get(fds, 0, nullptr) : -1);
  struct stat st{};
  if (!fd || fstat(fd.get(), &st) != 0) return dispatch(std::nullopt, true);
  // A short body (the page's few bytes) is read at once; a whole file off the main loop, so the
  // GUI never waits for its copy.
  if (static_cast<size_t>(st.st_size) <= kReadInline) return dispatch(read_body(fd.get()), true);
  auto job = std::make_shared<std::pair<UniqueFd, decltype(dispatch)>>(std::move(fd), std::move(dispatch));
  auto started = spawn_detached(256 * 1024, [job] {
    auto body = std::make_shared<std::optional<std::string>>(read_body(job->first.get()));
    job->first = UniqueFd();
    run_or_post([job, body] { job->second(std::move(*body), true); });
  });
  if (!started) job->second(std::nullopt, true);
}

gboolean on_message(WebKitWebView* view, WebKitUserMessage* message, gpointer data) {
  const char* name = webkit_user_message_get_name(message);
  if (!name || std::string_view(name) != ipcwire::kCall) return FALSE;
  // A call that fails on the way in is still answered: the reply's one-shot fails it when the
  // last responder goes, and the message is ours either way.
  guarded("page call", [&] { take_call(view, message, *static_cast<App*>(data)); });
  return TRUE;
}

void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer) {
  // Every call still running for that process fails at once: its answers go nowhere, bodies
  // still being read are dropped. Pages loaded later talk over a new link.
  guarded("web process ended", [view] {
    std::shared_ptr<Link>& link = link_of(view);
    link->alive = false;
    link = std::make_shared<Link>();
  });
}

}  // namespace

std::optional<std::filesystem::path> find_extension_dir(const std::filesystem::path& executable,
                                                       const std::string& binary_name) {
  const std::filesystem::path dir = executable.parent_path();
  for (const auto& candidate :
       {dir.parent_path() / "lib" / binary_name / "webext", dir / "webext", dir.parent_path() / "webext"}) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(candidate / kExtensionFile, ec)) return candidate.lexically_normal();
  }
  return std::nullopt;
}

bool load_extension(App& app) {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  auto dir = ec ? std::nullopt : find_extension_dir(exe, app.context().main_binary_name);
  if (!dir) {
    std::fprintf(stderr, "the web-process extension %s was not found beside the program\n", kExtensionFile);
    return false;
  }
  WebKitWebContext* web = webkit_web_context_get_default();
  webkit_web_context_set_web_extensions_directory(web, dir->c_str());
  const IpcNames& names = app.ipc_names();
  webkit_web_context_set_web_extensions_initialization_user_data(
      web, g_variant_new(ipcwire::kSettingsType, names.invoke_name.c_str(), names.app_scheme.c_str()));
  return true;
}

void attach(App& app, WebKitWebView* view) {
  g_object_set_data_full(G_OBJECT(view), kLinkKey, new std::shared_ptr<Link>(std::make_shared<Link>()), [](gpointer p) {
    auto* held = static_cast<std::shared_ptr<Link>*>(p);
    (*held)->alive = false;  // the webview is gone: so is every page that could take an answer
    delete held;
  });
  g_signal_connect(view, "user-message-received", G_CALLBACK(on_message), &app);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_terminated), nullptr);
}

}  // namespace platform::ipc
