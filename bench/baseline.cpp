// The floor the shell is measured against: a bare GTK window holding one WebKitGTK view, whose
// private scheme "bench" answers everything from memory on the main thread. It does only what
// the engine needs to hand bytes to a page, so whatever the shell adds shows up as the ratio.
//
//   bench_baseline --page FILE            served as bench://localhost/index.html
//                  [--small-count N]      GET /small/<i>.bin, i < N: the same small buffer
//                  [--small-size BYTES]   its size (default 2048)
//                  [--large-size BYTES]   GET /large.bin: one buffer of that size
//                  [--sink FILE]          POST /write: the body is written to FILE and fsynced
//   POST /noop answers "{}"; POST /echo answers its own body.
//
// The window's title follows the page's document.title, which is how pages report.
#include <fcntl.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

namespace {

// --- owning handles -------------------------------------------------------------------------

template <class T>
struct ObjectUnref {
  void operator()(T* p) const { g_object_unref(p); }
};
template <class T>
using Object = std::unique_ptr<T, ObjectUnref<T>>;

struct BytesUnref {
  void operator()(GBytes* b) const { g_bytes_unref(b); }
};
using Bytes = std::unique_ptr<GBytes, BytesUnref>;

struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

// A buffer without zero-filling: every byte is written before it is read.
using Buffer = std::unique_ptr<char[]>;

// GBytes that frees the buffer when WebKit drops the last reference.
Bytes bytes_owning(Buffer data, size_t size) {
  char* raw = data.release();
  return Bytes(g_bytes_new_with_free_func(
      raw, size, [](gpointer p) { Buffer(static_cast<char*>(p)); }, raw));
}

// --- configuration --------------------------------------------------------------------------

struct Config {
  std::string page;
  size_t small_count = 0;
  size_t small_size = 2048;
  size_t large_size = 0;
  std::string sink;
};

std::optional<std::string> read_text(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::optional<Config> parse_args(int argc, char** argv) {
  Config c;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view name = argv[i];
    const char* value = argv[i + 1];
    if (name == "--page") {
      auto text = read_text(value);
      if (!text) {
        std::fprintf(stderr, "cannot read %s\n", value);
        return std::nullopt;
      }
      c.page = std::move(*text);
    } else if (name == "--small-count") {
      c.small_count = std::strtoull(value, nullptr, 10);
    } else if (name == "--small-size") {
      c.small_size = std::strtoull(value, nullptr, 10);
    } else if (name == "--large-size") {
      c.large_size = std::strtoull(value, nullptr, 10);
    } else if (name == "--sink") {
      c.sink = value;
    } else {
      std::fprintf(stderr, "unknown option %s\n", argv[i]);
      return std::nullopt;
    }
  }
  if (c.page.empty()) {
    std::fprintf(
        stderr,
        "usage: bench_baseline --page FILE [--small-count N] [--small-size B] [--large-size B] [--sink FILE]\n");
    return std::nullopt;
  }
  return c;
}

// Filled once at start, so no answer pays for page faults the shell's answers would not.
Bytes filled_buffer(size_t size) {
  auto data = std::make_unique_for_overwrite<char[]>(size ? size : 1);
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>('a' + i % 26);
  return bytes_owning(std::move(data), size);
}

struct Server {
  Config config;
  Bytes page, small, large;
  Bytes empty_json;
};

// --- answers ---------------------------------------------------------------------------------

void finish(WebKitURISchemeRequest* request, int status, const char* type, GBytes* body) {
  Object<GInputStream> stream(g_memory_input_stream_new_from_bytes(body));
  Object<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(body))));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), nullptr);
  // The same headers the shell's site sends, so both pages parse alike.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type);
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void not_found(WebKitURISchemeRequest* request) {
  Bytes body(g_bytes_new_static("Not found", 9));
  finish(request, 404, "text/plain; charset=utf-8", body.get());
}

// Writes the whole body and syncs it: the least a durable write of those bytes costs.
bool write_and_sync(const std::string& path, const char* data, size_t size) {
  const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  size_t done = 0;
  bool ok = true;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  ok = ok && ::fsync(fd) == 0;
  return ::close(fd) == 0 && ok;
}

// A POST body read off the main loop into one buffer sized by Content-Length.
struct BodyRead {
  Server* server;
  Object<WebKitURISchemeRequest> request;
  Object<GInputStream> stream;
  std::string route;
  Buffer buffer;
  size_t capacity = 0, filled = 0;

  static void start(Server* server, WebKitURISchemeRequest* request, std::string route) {
    auto read = std::make_unique<BodyRead>();
    read->server = server;
    read->request.reset(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)));
    read->stream.reset(webkit_uri_scheme_request_get_http_body(request));
    read->route = std::move(route);
    size_t expected = 0;
    if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request))
      expected = static_cast<size_t>(std::max<goffset>(0, soup_message_headers_get_content_length(h)));
    read->grow(expected + 1);  // one byte more, so a full read of the known size ends at once
    if (!read->stream) return read->done();
    next(std::move(read));
  }

  void grow(size_t to) {
    auto bigger = std::make_unique_for_overwrite<char[]>(to);
    if (filled) std::memcpy(bigger.get(), buffer.get(), filled);
    buffer = std::move(bigger);
    capacity = to;
  }

  static void next(std::unique_ptr<BodyRead> self) {
    if (self->capacity - self->filled < 65536) self->grow(self->capacity * 2 + 65536);
    BodyRead* raw = self.get();
    g_input_stream_read_all_async(raw->stream.get(), raw->buffer.get() + raw->filled, raw->capacity - raw->filled,
                                  G_PRIORITY_DEFAULT, nullptr, &BodyRead::on_read, self.release());
  }

  static void on_read(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<BodyRead> self(static_cast<BodyRead*>(data));
    gsize n = 0;
    GError* raw_error = nullptr;
    if (!g_input_stream_read_all_finish(G_INPUT_STREAM(source), result, &n, &raw_error)) {
      ErrorPtr error(raw_error);
      std::fprintf(stderr, "body read failed: %s\n", error->message);
      not_found(self->request.get());
      return;
    }
    const size_t asked = self->capacity - self->filled;
    self->filled += n;
    if (n < asked) return self->done();
    next(std::move(self));
  }

  void done() {
    if (route == "/echo") {
      Bytes body = bytes_owning(std::move(buffer), filled);
      finish(request.get(), 200, "application/octet-stream", body.get());
      return;
    }
    // /write
    if (server->config.sink.empty() || !write_and_sync(server->config.sink, buffer.get(), filled)) {
      Bytes body(g_bytes_new_static("write failed", 12));
      finish(request.get(), 500, "text/plain; charset=utf-8", body.get());
      return;
    }
    finish(request.get(), 200, "application/json", server->empty_json.get());
  }
};

std::optional<size_t> small_index(std::string_view path) {
  constexpr std::string_view prefix = "/small/", suffix = ".bin";
  if (!path.starts_with(prefix) || !path.ends_with(suffix)) return std::nullopt;
  const std::string digits(path.substr(prefix.size(), path.size() - prefix.size() - suffix.size()));
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return std::strtoull(digits.c_str(), nullptr, 10);
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* server = static_cast<Server*>(data);
  const std::string_view method = webkit_uri_scheme_request_get_http_method(request);
  const std::string_view path = webkit_uri_scheme_request_get_path(request);
  if (method == "POST") {
    if (path == "/noop") return finish(request, 200, "application/json", server->empty_json.get());
    if (path == "/echo" || path == "/write") return BodyRead::start(server, request, std::string(path));
    return not_found(request);
  }
  if (path == "/" || path == "/index.html") return finish(request, 200, "text/html; charset=utf-8", server->page.get());
  if (path == "/large.bin" && server->config.large_size)
    return finish(request, 200, "application/octet-stream", server->large.get());
  if (auto i = small_index(path); i && *i < server->config.small_count)
    return finish(request, 200, "application/octet-stream", server->small.get());
  not_found(request);
}

void on_title(WebKitWebView* view, GParamSpec*, gpointer window) {
  const char* title = webkit_web_view_get_title(view);
  if (title && *title) gtk_window_set_title(GTK_WINDOW(window), title);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  auto config = parse_args(argc, argv);
  if (!config) return 2;

  Server server;
  server.page.reset(g_bytes_new(config->page.data(), config->page.size()));
  server.small = filled_buffer(config->small_size);
  server.large = filled_buffer(config->large_size);
  server.empty_json.reset(g_bytes_new_static("{}", 2));
  server.config = std::move(*config);

  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "bench", on_request, &server, nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);  // owned by GTK as a toplevel
  gtk_window_set_title(GTK_WINDOW(window), "bench baseline");
  gtk_window_set_default_size(GTK_WINDOW(window), 1440, 900);
  GtkWidget* view = webkit_web_view_new();  // floating; the window takes it
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "notify::title", G_CALLBACK(on_title), window);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bench://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
