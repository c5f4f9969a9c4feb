// The web-process half of page calls. In the main frame of every app-site page it defines the
// page-side invoke function before any of the page's scripts run, and carries each call to the
// shell as a user message of its page (ipcwire/wire.h). The shell decides whether a call is
// allowed, opens every path and hands bytes over as descriptors; this side only reads and
// writes the descriptors it is given.
//
// Everything here runs on the web process's main thread.
#include <gio/gunixfdlist.h>
#include <sys/stat.h>
#include <webkit2/webkit-web-extension.h>

#include <cerrno>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ipcwire/fd_io.h"
#include "ipcwire/wire.h"
#include "platform/gobject.h"
#include "platform/guard.h"
#include "platform/unique_fd.h"

using platform::GErrorPtr;
using platform::guarded;
using platform::GObjectPtr;
using platform::UniqueFd;

namespace {

WebKitWebExtension* extension = nullptr;
// Both from the shell's settings at start; without them no page gets the function.
std::string invoke_name;
std::string site_prefix;

// Defines window[name] once per document: invoke(cmd, payload, {headers}) -> a promise of the
// parsed JSON answer, an ArrayBuffer or the error text. Everything it needs is taken before the
// page's scripts can replace it.
constexpr const char* kDefine = R"JS((function (send, name) {
  "use strict";
  if (Object.prototype.hasOwnProperty.call(window, name)) return;
  const stringify = JSON.stringify, parse = JSON.parse, Bytes = Uint8Array, Buffer = ArrayBuffer;
  const P = Promise, S = String;
  function invoke(cmd, payload, options) {
    const headers = options && options.headers;
    const raw = payload instanceof Bytes;
    const json = raw ? "" : stringify(payload === undefined ? {} : payload);
    const head = headers ? stringify(headers) : "";
    const command = S(cmd);
    return new P(function (resolve, reject) {
      send(command, json === undefined ? "" : json, raw ? payload : null, head, Buffer, function (kind, value) {
        if (kind === 0) {
          try { resolve(parse(value)); } catch (e) { reject(e); }
        } else if (kind === 1) {
          resolve(value);
        } else {
          reject(value);
        }
      });
    });
  }
  Object.defineProperty(window, name, { value: invoke, enumerable: false, writable: false, configurable: false });
}))JS";

enum Settle { kSettleJson = 0, kSettleBytes = 1, kSettleError = 2 };

// A call sent and not yet answered. The document it came from is its page's generation.
struct Pending {
  guint64 page = 0;
  guint64 generation = 0;
  GObjectPtr<JSCValue> done;
  GObjectPtr<JSCValue> array_buffer;  // the page's ArrayBuffer constructor, taken before its scripts
  GObjectPtr<GCancellable> cancel;
};

std::map<guint64, Pending> pending;         // by call id
std::map<guint64, guint64> generations;     // page id -> document generation
guint64 next_call = 1;

void settle(const Pending& p, int kind, JSCValue* value) {
  if (JSCValue* r = jsc_value_function_call(p.done.get(), G_TYPE_INT, kind, JSC_TYPE_VALUE, value, G_TYPE_NONE))
    g_object_unref(r);
}

void settle_text(const Pending& p, int kind, const char* text, gsize size) {
  JSCContext* context = jsc_value_get_context(p.done.get());
  GBytes* bytes = g_bytes_new(text, size);
  auto value = GObjectPtr<JSCValue>::adopt(jsc_value_new_string_from_bytes(context, bytes));
  g_bytes_unref(bytes);
  settle(p, kind, value.get());
}

void fail(const Pending& p, const std::string& text) { settle_text(p, kSettleError, text.data(), text.size()); }

// The bytes of a descriptor, read into an ArrayBuffer made by the page's own constructor: an
// ArrayBuffer over memory of ours would not be allowed by the engine.
void settle_bytes(const Pending& p, int fd, guint64 size) {
  JSCContext* context = jsc_value_get_context(p.done.get());
  auto buffer = GObjectPtr<JSCValue>::adopt(
      jsc_value_constructor_call(p.array_buffer.get(), G_TYPE_DOUBLE, static_cast<double>(size), G_TYPE_NONE));
  if (JSCException* e = jsc_context_get_exception(context); e || !buffer || !jsc_value_is_array_buffer(buffer.get())) {
    jsc_context_clear_exception(context);
    return fail(p, "out of memory for the answer of " + std::to_string(size) + " bytes");
  }
  gsize room = 0;
  auto* data = static_cast<char*>(jsc_value_array_buffer_get_data(buffer.get(), &room));
  if (size > 0 && (!data || room < size)) return fail(p, "out of memory for the answer");
  const long long got = ipcwire::read_at_start(fd, data, size);
  if (got < 0) return fail(p, ipcwire::os_error_text(errno));
  if (static_cast<guint64>(got) < size) {
    // The file shrank after the shell opened it: the answer is what it still holds.
    auto part = GObjectPtr<JSCValue>::adopt(jsc_value_object_invoke_method(
        buffer.get(), "slice", G_TYPE_DOUBLE, 0.0, G_TYPE_DOUBLE, static_cast<double>(got), G_TYPE_NONE));
    if (!part) return fail(p, "the answer could not be read");
    buffer = std::move(part);
  }
  settle(p, kSettleBytes, buffer.get());
}

void answer(const Pending& p, WebKitUserMessage* reply) {
  const char* name = webkit_user_message_get_name(reply);
  GVariant* params = webkit_user_message_get_parameters(reply);
  const std::string kind = name ? name : "";
  if ((kind == ipcwire::kJson || kind == ipcwire::kError) && params && g_variant_is_of_type(params, G_VARIANT_TYPE("(s)"))) {
    gsize size = 0;
    GVariant* child = g_variant_get_child_value(params, 0);
    const char* text = g_variant_get_string(child, &size);
    settle_text(p, kind == ipcwire::kJson ? kSettleJson : kSettleError, text, size);
    g_variant_unref(child);
    return;
  }
  if (kind == ipcwire::kBytes && params && g_variant_is_of_type(params, G_VARIANT_TYPE("(t)"))) {
    guint64 size = 0;
    g_variant_get(params, "(t)", &size);
    GUnixFDList* fds = webkit_user_message_get_fd_list(reply);
    UniqueFd fd(fds && g_unix_fd_list_get_length(fds) > 0 ? g_unix_fd_list_get(fds, 0, nullptr) : -1);
    if (!fd) return fail(p, "the answer's bytes did not arrive");
    return settle_bytes(p, fd.get(), size);
  }
  fail(p, "the shell's answer could not be read");
}

void take_reply(GObject* source, GAsyncResult* result, gpointer data) {
  GError* raw_error = nullptr;
  auto reply = GObjectPtr<WebKitUserMessage>::adopt(
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &raw_error));
  GErrorPtr error(raw_error);
  auto it = pending.find(GPOINTER_TO_SIZE(data));
  if (it == pending.end()) return;  // the page was replaced: failed already, the answer is dropped
  Pending p = std::move(it->second);
  pending.erase(it);
  if (!reply) return fail(p, "the shell did not answer the call");
  if (!guarded("call answer", [&] { answer(p, reply.get()); }))
    guarded("call answer", [&] { fail(p, "the shell's answer could not be read"); });
}

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
  guarded("call answer", [&] { take_reply(source, result, data); });
}

std::string text_of(JSCValue* v) {
  if (!v || !jsc_value_is_string(v)) return {};
  platform::GCharPtr s(jsc_value_to_string(v));
  return s ? s.get() : "";
}

// What a document's invoke function was made for: its page and the address it was loaded from.
struct Binding {
  guint64 page = 0;
  std::string uri;
};

// The native half of invoke: (command, JSON text, bytes or null, headers text, ArrayBuffer, done).
void send_call(GPtrArray* args, const Binding& binding) {
  auto arg = [args](guint i) { return static_cast<JSCValue*>(g_ptr_array_index(args, i)); };
  Pending p;
  p.page = binding.page;
  p.generation = generations[binding.page];
  p.done = GObjectPtr<JSCValue>::ref(arg(5));
  p.array_buffer = GObjectPtr<JSCValue>::ref(arg(4));
  WebKitWebPage* page = webkit_web_extension_get_page(extension, binding.page);
  if (!page) return fail(p, "the page is gone");
  JSCValue* body = arg(2);
  const bool raw = jsc_value_is_typed_array(body);
  GObjectPtr<GUnixFDList> fds;
  if (raw) {
    gsize length = 0;
    const auto* bytes = static_cast<const char*>(jsc_value_typed_array_get_data(body, &length));
    const gsize size = jsc_value_typed_array_get_size(body);
    UniqueFd memfd(ipcwire::sealed_memfd(std::string_view(bytes ? bytes : "", bytes ? size : 0)));
    if (!memfd) return fail(p, "the data of the call could not be passed on: " + ipcwire::os_error_text(errno));
    fds = GObjectPtr<GUnixFDList>::adopt(g_unix_fd_list_new());
    if (g_unix_fd_list_append(fds.get(), memfd.get(), nullptr) < 0) return fail(p, "the data of the call could not be passed on");
  }
  const std::string command = text_of(arg(0)), json = text_of(arg(1)), headers = text_of(arg(3));
  GVariant* params =
      g_variant_new(ipcwire::kCallType, command.c_str(), binding.uri.c_str(), raw, json.c_str(), headers.c_str());
  WebKitUserMessage* message = webkit_user_message_new_with_fd_list(ipcwire::kCall, params, fds.get());
  p.cancel = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
  const guint64 id = next_call++;
  GCancellable* cancel = p.cancel.get();
  pending.emplace(id, std::move(p));
  webkit_web_page_send_message_to_view(page, message, cancel, on_reply, GSIZE_TO_POINTER(id));
}

void on_send(GPtrArray* args, gpointer data) {
  if (args->len < 6) return;
  if (guarded("page call", [&] { send_call(args, *static_cast<const Binding*>(data)); })) return;
  // The call never left: its promise fails now rather than wait for ever.
  guarded("page call", [&] {
    Pending p;
    p.done = GObjectPtr<JSCValue>::ref(static_cast<JSCValue*>(g_ptr_array_index(args, 5)));
    fail(p, "the call could not be sent");
  });
}

// A new document in a page's main frame: the calls of the one before fail now rather than
// wait for answers nobody can take.
void page_replaced(guint64 page_id) {
  const guint64 generation = ++generations[page_id];
  std::vector<Pending> gone;
  for (auto it = pending.begin(); it != pending.end();)
    if (it->second.page == page_id && it->second.generation < generation) {
      g_cancellable_cancel(it->second.cancel.get());
      gone.push_back(std::move(it->second));
      it = pending.erase(it);
    } else {
      ++it;
    }
  if (gone.empty()) return;
  // Settled once the new document is set up, not while the engine is building it.
  auto* list = new std::vector<Pending>(std::move(gone));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        for (const auto& p : *static_cast<std::vector<Pending>*>(data))
          guarded("reloaded page", [&] { fail(p, "the page was reloaded"); });
        return G_SOURCE_REMOVE;
      },
      list, [](gpointer data) { delete static_cast<std::vector<Pending>*>(data); });
}

void define_invoke(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame) {
  if (!webkit_frame_is_main_frame(frame)) return;  // frames never get the function
  const guint64 page_id = webkit_web_page_get_id(page);
  page_replaced(page_id);
  const char* uri = webkit_frame_get_uri(frame);
  if (site_prefix.empty() || !uri || !g_str_has_prefix(uri, site_prefix.c_str())) return;  // only the app site's pages
  auto context = GObjectPtr<JSCContext>::adopt(webkit_frame_get_js_context_for_script_world(frame, world));
  auto define = GObjectPtr<JSCValue>::adopt(jsc_context_evaluate(context.get(), kDefine, -1));
  auto* binding = new Binding{page_id, uri};
  auto send = GObjectPtr<JSCValue>::adopt(
      jsc_value_new_function_variadic(context.get(), nullptr, G_CALLBACK(on_send), binding,
                                      [](gpointer b) { delete static_cast<Binding*>(b); }, G_TYPE_NONE));
  if (define && jsc_value_is_function(define.get()))
    if (JSCValue* r = jsc_value_function_call(define.get(), JSC_TYPE_VALUE, send.get(), G_TYPE_STRING,
                                              invoke_name.c_str(), G_TYPE_NONE))
      g_object_unref(r);
  jsc_context_clear_exception(context.get());
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  guarded("new document", [&] { define_invoke(world, page, frame); });
}

void on_page_destroyed(gpointer data, GObject*) {
  guarded("page gone", [data] {
    const guint64 page_id = GPOINTER_TO_SIZE(data);
    generations.erase(page_id);
    // Its calls' replies can no longer reach any script.
    for (auto it = pending.begin(); it != pending.end();)
      it = it->second.page == page_id ? pending.erase(it) : std::next(it);
  });
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_object_weak_ref(G_OBJECT(page), on_page_destroyed, GSIZE_TO_POINTER(webkit_web_page_get_id(page)));
}

void initialize(WebKitWebExtension* ext, const GVariant* settings) {
  extension = ext;
  if (settings && g_variant_is_of_type(const_cast<GVariant*>(settings), G_VARIANT_TYPE(ipcwire::kSettingsType))) {
    const char *name = nullptr, *scheme = nullptr;
    g_variant_get(const_cast<GVariant*>(settings), "(&s&s)", &name, &scheme);
    if (*name && *scheme) {
      invoke_name = name;
      site_prefix = std::string(scheme) + "://";
    }
  }
  g_signal_connect(ext, "page-created", G_CALLBACK(on_page_created), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                   nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* ext,
                                                                               const GVariant* settings) {
  guarded("web-process extension", [&] { initialize(ext, settings); });
}
