#include "platform/ipc_messages.h"

#include <gio/gunixfdlist.h>
#include <fcntl.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <new>
#include <optional>

#include "ipcwire/fd_io.h"
#include "ipcwire/wire.h"
#include "platform/app.h"
#include "platform/gobject.h"
#include "platform/guard.h"
#include "platform/ipc.h"
#include "platform/json.h"
#include "platform/main_thread.h"
#include "platform/os_error.h"
#include "platform/thread.h"
#include "platform/window.h"

namespace platform::ipc {
namespace {

// The extension's file name, as the build made it.
constexpr const char* kExtensionFile = PLATFORM_WEB_EXTENSION_FILE;

// One web process of a webview: when it ends, answers still due to it are dropped. Calls whose
// body the page is still writing wait here for its word (main thread only).
struct Link {
  std::atomic<bool> alive{true};
  guint64 last_token = 0;
  std::map<guint64, std::function<void(WebKitUserMessage*, int)>> writing;

  // What waits for a page that is gone is let go: files opened for its bodies are removed.
  void end() {
    alive = false;
    auto gone = std::move(writing);
    writing.clear();
  }
};

const char* const kLinkKey = "platform-ipc-link";

std::shared_ptr<Link>& link_of(WebKitWebView* view) {
  auto* held = static_cast<std::shared_ptr<Link>*>(g_object_get_data(G_OBJECT(view), kLinkKey));
  return *held;
}

WebKitUserMessage* error_message(std::string_view text) {
  return webkit_user_message_new(
      ipcwire::kError, g_variant_new("(@ay)", g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, text.data(), text.size(), 1)));
}

// The message of an answer, on the main thread. A descriptor goes only where it can be taken
// in: the engine copies it as it sends, and a copy that cannot be made would reach the page as
// an invalid descriptor.
WebKitUserMessage* answer_message(IpcAnswer& a, bool descriptors) {
  switch (a.kind) {
    case IpcAnswer::Kind::File: {
      if (!descriptors) return error_message(os_error_text(EMFILE));
      if (!ipcwire::room_for_descriptors(1)) return error_message(os_error_text(errno));
      const int fd = a.file.release();
      auto fds = GObjectPtr<GUnixFDList>::adopt(g_unix_fd_list_new_from_array(&fd, 1));  // owns fd now
      return webkit_user_message_new_with_fd_list(ipcwire::kBytes, g_variant_new("(t)", a.size), fds.get());
    }
    case IpcAnswer::Kind::Error:
      return error_message(a.text);
    default: {
      // A message's text must be UTF-8: anything else becomes U+FFFD, as a page reading the
      // text from bytes would have it.
      GCharPtr text(g_utf8_make_valid(a.text.data(), static_cast<gssize>(a.text.size())));
      return webkit_user_message_new(ipcwire::kJson, g_variant_new("(s)", text.get()));
    }
  }
}

// The pipe's end on the shell's side waits for its peer at most this long without a byte
// moving: a page whose process holds the other end and does nothing is given up on.
constexpr int kIdleMs = 60'000;

// Waits until the non-blocking fd can move bytes; false on a timeout or a peer gone.
bool wait_for(int fd, short events) {
  pollfd p{fd, events, 0};
  int n;
  do {
    n = poll(&p, 1, kIdleMs);
  } while (n < 0 && errno == EINTR);
  return n > 0 && (p.revents & events);
}

// Writes bytes into the non-blocking write end of a pipe; false when the page went away.
bool stream_out(int fd, std::string_view bytes) {
  ipcwire::block_pipe_signal();  // a reader gone fails the write instead of ending the shell
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EAGAIN) {
      if (!wait_for(fd, POLLOUT)) return false;
    } else if (n < 0 && errno != EINTR) {
      return false;
    }
  }
  return true;
}

// Exactly size bytes from the non-blocking read end of a pipe, into memory backed by huge
// pages where the kernel allows; none when the page stopped short.
std::optional<std::string> stream_in(int fd, std::uint64_t size) {
  std::string out;
  try {
    out.reserve(size);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  ipcwire::advise_huge_pages(out.data(), size);
  constexpr size_t kChunk = 256 * 1024;
  const auto chunk = std::make_unique<char[]>(kChunk);
  while (out.size() < size) {
    const ssize_t n = read(fd, chunk.get(), std::min<std::uint64_t>(kChunk, size - out.size()));
    if (n > 0) {
      out.append(chunk.get(), static_cast<size_t>(n));
    } else if (n < 0 && errno == EAGAIN) {
      if (!wait_for(fd, POLLIN)) return std::nullopt;
    } else if (n == 0 || errno != EINTR) {
      return std::nullopt;
    }
  }
  return out;
}

// Raw bytes of an answer as the read end of a pipe they stream into: what fits goes in at
// once, the rest from a thread of its own while the page reads.
IpcAnswer streamed(std::string text) {
  const std::uint64_t size = text.size();
  int ends[2];
  if (const int e = ipcwire::stream_pipe(ends, size)) return {IpcAnswer::Kind::Error, os_error_text(e), {}, 0};
  UniqueFd read_end(ends[0]), write_end(ends[1]);
  fcntl(write_end.get(), F_SETFL, O_NONBLOCK);
  ssize_t first = size ? write(write_end.get(), text.data(), size) : 0;  // its reader is still ours: no SIGPIPE
  if (first < 0) first = 0;
  if (static_cast<std::uint64_t>(first) < size) {
    auto job = std::make_shared<std::pair<UniqueFd, std::string>>(std::move(write_end), std::move(text));
    auto started = spawn_detached("answer-stream", 128 * 1024, [job, first] {
      stream_out(job->first.get(), std::string_view(job->second).substr(static_cast<size_t>(first)));
    });
    if (!started) return {IpcAnswer::Kind::Error, started.error().message, {}, 0};
  }
  return {IpcAnswer::Kind::File, {}, std::move(read_end), size};
}

// The reply of one call; the first answer wins, and one never given fails the call. The answer
// is the reply of the call's message, or, once the page was asked for the call's body, of the
// page's message that it has written it.
class Reply : public std::enable_shared_from_this<Reply> {
 public:
  Reply(WebKitUserMessage* message, std::shared_ptr<Link> link, bool descriptors)
      : message_(GObjectPtr<WebKitUserMessage>::ref(message)), link_(std::move(link)), descriptors_(descriptors) {}
  ~Reply() {
    if (answered_ || !message_) return;
    guarded("call reply", [this] {
      run_or_post([message = std::move(message_), link = link_] {
        if (link->alive) webkit_user_message_send_reply(message.get(), error_message("the call was not answered"));
      });
    });
  }

  void take(IpcAnswer a) {
    if (answered_.exchange(true)) return;
    // Bytes in memory stream to the page through a pipe; only the reply itself is sent from
    // the main loop.
    if (a.kind == IpcAnswer::Kind::Bytes) a = streamed(std::move(a.text));
    // The answer may hold a descriptor, which a main-loop task (copied as it is handed over)
    // cannot: it travels behind a shared pointer.
    run_or_post([self = shared_from_this(), held = std::make_shared<IpcAnswer>(std::move(a))] {
      self->deliver(std::move(*held));
    });
  }

  // Main thread. Hands the page fd to write the call's body into; done runs with 0 once it has,
  // or with the errno of why it could not.
  void ask_body(UniqueFd fd, std::function<void(int)> done) {
    if (!link_->alive || !message_) return done(ECANCELED);
    if (!descriptors_) return done(EMFILE);
    if (!ipcwire::room_for_descriptors(1)) return done(errno);
    const guint64 token = ++link_->last_token;
    link_->writing.emplace(token, [self = shared_from_this(), done](WebKitUserMessage* written, int error) {
      self->message_ = GObjectPtr<WebKitUserMessage>::ref(written);
      if (self->early_) {
        IpcAnswer early = std::move(*self->early_);
        self->early_.reset();
        self->deliver(std::move(early));
      }
      done(error);
    });
    const int raw = fd.release();
    auto fds = GObjectPtr<GUnixFDList>::adopt(g_unix_fd_list_new_from_array(&raw, 1));
    webkit_user_message_send_reply(
        std::exchange(message_, {}).get(),
        webkit_user_message_new_with_fd_list(ipcwire::kSend, g_variant_new("(t)", token), fds.get()));
  }

 private:
  void deliver(IpcAnswer a) {
    if (!link_->alive) return;  // its web process is gone; nobody waits for the answer
    if (!message_) {
      early_ = std::move(a);  // the page is still writing the body: answered once it is done
      return;
    }
    webkit_user_message_send_reply(std::exchange(message_, {}).get(), answer_message(a, descriptors_));
  }

  GObjectPtr<WebKitUserMessage> message_;  // main thread: the message whose reply is the answer
  std::optional<IpcAnswer> early_;
  std::shared_ptr<Link> link_;
  const bool descriptors_;  // the page's process has room to take a descriptor in
  std::atomic<bool> answered_{false};
};

HeaderList headers_of(const char* text) {
  HeaderList headers;
  if (!*text) return headers;
  auto h = nlohmann::json::parse(text, nullptr, false);
  if (h.is_object())
    for (auto& [k, v] : h.items()) headers.emplace_back(k, v.is_string() ? v.get<std::string>() : compact_json(v));
  return headers;
}

using Payload = decltype(IpcCall::payload);

// Fetches a raw body into memory for a command that takes it so: the page writes it into a
// pipe that a thread of the shell reads meanwhile; the call goes on once both are done.
void fetch_body(const std::shared_ptr<Reply>& reply, const IpcResponder& responder, std::uint64_t size,
                std::function<void(Payload)> dispatch) {
  int ends[2];
  if (const int e = ipcwire::stream_pipe(ends, size)) return responder.error(os_error_text(e));
  auto read_end = std::make_shared<UniqueFd>(ends[0]);
  UniqueFd write_end(ends[1]);
  fcntl(read_end->get(), F_SETFL, O_NONBLOCK);
  struct Fetch {
    std::optional<std::optional<std::string>> read;  // set once the reader is done
    std::optional<int> written;                      // the page's word
    bool answered = false;
  };
  auto fetch = std::make_shared<Fetch>();
  // Main thread, whenever one of the two is done: the first failure answers, or both the bytes.
  auto go_on = [fetch, responder, dispatch = std::move(dispatch)] {
    if (fetch->answered) return;
    if (fetch->written && *fetch->written) {
      fetch->answered = true;
      return responder.error(os_error_text(*fetch->written));
    }
    if (fetch->read && !*fetch->read) {
      fetch->answered = true;
      return responder.error("the data of the call could not be read");
    }
    if (!fetch->read || !fetch->written) return;
    fetch->answered = true;
    dispatch(std::move(**fetch->read));
  };
  auto started = spawn_detached("body-fetch", 128 * 1024, [read_end, size, fetch, go_on] {
    auto bytes = std::make_shared<std::optional<std::string>>(stream_in(read_end->get(), size));
    *read_end = UniqueFd();
    run_or_post([bytes, fetch, go_on] {
      fetch->read = std::move(*bytes);
      go_on();
    });
  });
  if (!started) return responder.error(started.error());
  reply->ask_body(std::move(write_end), [fetch, go_on](int error) {
    fetch->written = error;
    go_on();
  });
}

void take_call(WebKitWebView* view, WebKitUserMessage* message, App& app) {
  std::shared_ptr<Link> link = link_of(view);
  GVariant* params = webkit_user_message_get_parameters(message);
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE(ipcwire::kCallType))) {
    webkit_user_message_send_reply(message, error_message("the call could not be read"));
    return;
  }
  const auto name = GVariantPtr::adopt(g_variant_get_child_value(params, 0));
  gsize name_size = 0;
  const auto* name_bytes = static_cast<const char*>(g_variant_get_fixed_array(name.get(), &name_size, 1));
  std::string command(name_bytes ? name_bytes : "", name_bytes ? name_size : 0);
  const char *frame_uri = nullptr, *json = nullptr, *headers = nullptr;
  gboolean raw = FALSE, descriptors = FALSE;
  guint64 size = 0;
  g_variant_get(params, "(@ay&sb&s&stb)", nullptr, &frame_uri, &raw, &json, &headers, &size, &descriptors);

  auto reply = std::make_shared<Reply>(message, link, descriptors);
  const IpcResponder responder(IpcSink([reply](IpcAnswer a) { reply->take(std::move(a)); }));
  Window* window = app.window_for_webview(view);
  const char* view_uri = webkit_web_view_get_uri(view);
  if (!window || !call_allowed(command, view_uri ? view_uri : "", frame_uri, app.ipc_names().app_scheme))
    return responder.error(acl_refusal(command));
  auto dispatch = [&app, responder, link, command, headers = headers_of(headers),
                   label = window->label()](Payload payload) mutable {
    if (!link->alive) return;  // the calling page's process ended while its body was read
    IpcCall call{std::move(command), std::move(payload), std::move(headers), std::move(label), &app, responder};
    run_call(app.invoke_handler(), call);
  };
  if (!raw) {
    nlohmann::json payload;
    if (*json) {
      payload = nlohmann::json::parse(json, nullptr, false);
      if (payload.is_discarded()) return responder.error("invalid JSON payload");
    }
    return dispatch(std::move(payload));
  }
  if (size == 0) return dispatch(std::string());
  const auto& into_file = app.ipc_names().body_into_file;
  if (into_file && into_file(command))
    return dispatch(IncomingBody(size, [reply](UniqueFd fd, std::function<void(int)> done) {
      auto held = std::make_shared<UniqueFd>(std::move(fd));
      run_or_post([reply, held, done = std::move(done)] { reply->ask_body(std::move(*held), done); });
    }));
  fetch_body(reply, responder, size, std::move(dispatch));
}

// The page has written a call's body (or could not): the call goes on, and its answer is the
// reply of this message.
void take_written(WebKitWebView* view, WebKitUserMessage* message) {
  GVariant* params = webkit_user_message_get_parameters(message);
  guint64 token = 0;
  gint32 error = 0;
  if (params && g_variant_is_of_type(params, G_VARIANT_TYPE(ipcwire::kSentType)))
    g_variant_get(params, ipcwire::kSentType, &token, &error);
  Link& link = *link_of(view);
  auto it = link.writing.find(token);
  if (it == link.writing.end()) {
    webkit_user_message_send_reply(message, error_message("the call could not be read"));
    return;
  }
  auto go_on = std::move(it->second);
  link.writing.erase(it);
  go_on(message, error);
}

gboolean on_message(WebKitWebView* view, WebKitUserMessage* message, gpointer data) {
  const char* name = webkit_user_message_get_name(message);
  if (!name) return FALSE;
  // A call that fails on the way in is still answered: the reply's one-shot fails it when the
  // last responder goes, and the message is ours either way.
  if (std::string_view(name) == ipcwire::kCall)
    guarded("page call", [&] { take_call(view, message, *static_cast<App*>(data)); });
  else if (std::string_view(name) == ipcwire::kSent)
    guarded("page call", [&] { take_written(view, message); });
  else
    return FALSE;
  return TRUE;
}

void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer) {
  // Every call still running for that process fails at once: its answers go nowhere, bodies
  // still being read are dropped. Pages loaded later talk over a new link.
  guarded("web process ended", [view] {
    std::shared_ptr<Link>& link = link_of(view);
    link->end();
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
      web, g_variant_new(ipcwire::kSettingsType, names.invoke_name.c_str()));
  return true;
}

void attach(App& app, WebKitWebView* view) {
  g_object_set_data_full(G_OBJECT(view), kLinkKey, new std::shared_ptr<Link>(std::make_shared<Link>()), [](gpointer p) {
    auto* held = static_cast<std::shared_ptr<Link>*>(p);
    (*held)->end();  // the webview is gone: so is every page that could take an answer
    delete held;
  });
  g_signal_connect(view, "user-message-received", G_CALLBACK(on_message), &app);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_terminated), nullptr);
}

}  // namespace platform::ipc
