// The web-process half of page calls. In the main frame of every page it defines the page-side
// invoke function before any of the page's scripts run, and carries each call to the shell as a
// user message of its page (ipcwire/wire.h). The shell decides whether a call is allowed (a page
// off the app site is refused there), opens every path and hands bytes over as descriptors;
// this side only reads and writes the descriptors it is given.
//
// Scripts and the engine are called on the web process's main thread only. The bytes of an
// answer are read, and those of a call's body written, on worker threads, in buffers the page
// can no longer take away or resize, so a file on slow or hung storage never holds up the page.
// Bytes from memory stream through pipes of the shell's.
#include <gio/gunixfdlist.h>
#include <webkit2/webkit-web-extension.h>

#include <cerrno>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ipcwire/fd_io.h"
#include "ipcwire/names.h"
#include "ipcwire/wire.h"
#include "platform/gobject.h"
#include "platform/guard.h"
#include "platform/os_error.h"
#include "platform/unique_fd.h"

using platform::GErrorPtr;
using platform::GObjectPtr;
using platform::guarded;
using platform::GVariantPtr;
using platform::UniqueFd;

namespace {

WebKitWebExtension* extension = nullptr;
std::string invoke_name;  // from the shell's settings at start; without it no page gets the function
GThreadPool* workers = nullptr;

// Defines window[name] once per document: invoke(cmd, payload, {headers}) -> a promise of the
// parsed JSON answer, an ArrayBuffer or the error text, and gives back the function through
// which those promises are settled. Everything it needs is taken before the page's scripts can
// replace it. The name goes on as a JSON literal, which keeps NUL characters and lone
// surrogates, in one text with the payload's and the headers' JSON (none of the three holds a
// line break); a body in a resizable buffer is copied first, as the page could shrink it while
// its bytes are written out.
constexpr const char* kDefine = R"JS((function (send, sendBytes, name) {
  "use strict";
  if (Object.prototype.hasOwnProperty.call(window, name)) return null;
  const uncurry = Function.prototype.bind.bind(Function.prototype.call);
  const stringify = JSON.stringify, parse = JSON.parse, Bytes = Uint8Array, P = Promise, S = String;
  const waiting = new Map(), get = uncurry(Map.prototype.get), set = uncurry(Map.prototype.set);
  const remove = uncurry(Map.prototype.delete);
  const resizable = Object.getOwnPropertyDescriptor(ArrayBuffer.prototype, "resizable");
  const isResizable = resizable && resizable.get ? uncurry(resizable.get) : null;
  const bufferOf = uncurry(Object.getOwnPropertyDescriptor(Object.getPrototypeOf(Bytes.prototype), "buffer").get);
  let last = 0;
  function fixed(bytes) {
    try {
      if (!isResizable || !isResizable(bufferOf(bytes))) return bytes;
    } catch (e) {
      // over a SharedArrayBuffer: copied as well
    }
    return new Bytes(bytes);
  }
  function invoke(cmd, payload, options) {
    const headers = options && options.headers;
    const raw = payload instanceof Bytes;
    const json = raw ? "" : stringify(payload === undefined ? {} : payload);
    const text = stringify(S(cmd)) + "\n" + (json === undefined ? "" : json) + "\n" + (headers ? stringify(headers) : "");
    const body = raw ? fixed(payload) : null;
    return new P(function (resolve, reject) {
      const id = ++last;
      set(waiting, id, [resolve, reject]);
      if (raw) sendBytes(id, text, body); else send(id, text);
    });
  }
  Object.defineProperty(window, name, { value: invoke, enumerable: false, writable: false, configurable: false });
  // kind 0: JSON text, 1: bytes, 2: an error text, 3: an error text as a JSON literal
  function settle(id, kind, value) {
    const call = get(waiting, id);
    if (call === undefined) return;
    remove(waiting, id);
    if (kind === 0) {
      try { call[0](parse(value)); } catch (e) { call[1](e); }
    } else if (kind === 1) {
      call[0](value);
    } else {
      call[1](kind === 3 ? parse(value) : value);
    }
  }
  // The native side holds these weakly: they live as long as the invoke function does.
  waiting.kept = [settle, ArrayBuffer];
  return settle;
}))JS";

enum Settle { kSettleJson = 0, kSettleBytes = 1, kSettleError = 2, kSettleErrorLiteral = 3 };

// One document's invoke function: its page and (held weakly, so that they do not
// keep the document alive) the page's ArrayBuffer constructor, taken before its scripts, and the
// function that settles its calls.
struct Document {
  guint64 page = 0;
  GObjectPtr<JSCWeakValue> array_buffer;
  GObjectPtr<JSCWeakValue> settle;
};

// A call sent and not yet answered. The document it came from is its page's generation.
struct Pending {
  std::shared_ptr<const Document> document;
  double id = 0;  // the document's own number for the call
  guint64 generation = 0;
  GObjectPtr<JSCValue> body;  // the raw body, until the shell takes it
  guint64 body_size = 0;
};

std::map<guint64, Pending> pending;      // by call id
std::map<guint64, guint64> generations;  // page id -> document generation
guint64 next_call = 1;

GObjectPtr<JSCValue> strong(JSCWeakValue* weak) {
  return GObjectPtr<JSCValue>::adopt(weak ? jsc_weak_value_get_value(weak) : nullptr);
}

// Settles the call with a text, or a value; nothing when its document is gone.
template <class... Value>
void settle(const Pending& p, int kind, Value... value) {
  auto fn = strong(p.document->settle.get());
  if (!fn) return;
  (void)GObjectPtr<JSCValue>::adopt(  // its result is let go at once
      jsc_value_function_call(fn.get(), G_TYPE_DOUBLE, p.id, G_TYPE_INT, kind, value..., G_TYPE_NONE));
  jsc_context_clear_exception(jsc_value_get_context(fn.get()));
}

void settle_text(const Pending& p, int kind, const char* text) { settle(p, kind, G_TYPE_STRING, text); }

void fail(const Pending& p, const std::string& text) { settle_text(p, kSettleError, text.c_str()); }

// The shell's error text, WTF-8: read back through a JSON literal so that a name it repeats
// keeps its NUL characters and lone surrogates.
void fail_with_bytes(const Pending& p, std::string_view bytes) {
  settle_text(p, kSettleErrorLiteral, ipcwire::json_literal_of_wtf8(bytes).c_str());
}

// The first descriptor a message carries, taken over without a copy of it.
UniqueFd take_fd(WebKitUserMessage* message) {
  GUnixFDList* fds = webkit_user_message_get_fd_list(message);
  if (!fds) return {};
  gint n = 0;
  const std::unique_ptr<gint, platform::GFreeDeleter> all(g_unix_fd_list_steal_fds(fds, &n));
  UniqueFd first(n > 0 ? all.get()[0] : -1);
  for (gint i = 1; i < n; ++i) (void)UniqueFd(all.get()[i]);  // closed at once
  return first;
}

void take_reply(GObject* source, GAsyncResult* result, gpointer data);

// A body the shell was told about, and the buffer whose pages a pipe may still refer to: held
// until the shell answers, which it does once it has read them.
struct Sent {
  guint64 call = 0;
  GObjectPtr<JSCValue> lent;
};

void on_sent_reply(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Sent> sent(static_cast<Sent*>(data));
  guarded("call answer", [&] { take_reply(source, result, GSIZE_TO_POINTER(sent->call)); });
}

// Tells the shell the body of a call is written (error 0) or not; its reply is the call's
// answer. Sent also for a call whose page is gone, so the shell lets go of what it opened.
void send_sent(guint64 page_id, guint64 call, guint64 token, int error, GObjectPtr<JSCValue> lent = {}) {
  WebKitWebPage* page = webkit_web_extension_get_page(extension, page_id);
  if (!page) return;
  WebKitUserMessage* message = webkit_user_message_new(ipcwire::kSent, g_variant_new(ipcwire::kSentType, token, error));
  webkit_web_page_send_message_to_view(page, message, nullptr, on_sent_reply, new Sent{call, std::move(lent)});
}

// --- bytes moved on worker threads ---------------------------------------------------------

// One descriptor's bytes moved into (a read) or out of (a write) a buffer of the page. The
// buffer's value is held, and let go, on the main thread; the worker touches its bytes only.
struct Job {
  bool write = false;
  guint64 page = 0;
  guint64 call = 0;
  guint64 token = 0;  // a write: the shell's token for the body
  UniqueFd fd;
  GObjectPtr<JSCValue> buffer;
  char* data = nullptr;
  guint64 size = 0;
  long long moved = 0;
  int error = 0;
  guint64 order = 0;  // a read: its place among the page's bytes answers
};

// The bytes of a message's first parameter, an array of bytes.
std::string_view bytes_of(GVariant* params) {
  gsize size = 0;
  // The child goes at once: the parameters keep the data.
  const auto* data = static_cast<const char*>(
      g_variant_get_fixed_array(GVariantPtr::adopt(g_variant_get_child_value(params, 0)).get(), &size, 1));
  return {data ? data : "", data ? size : 0};
}

// --- pushes ----------------------------------------------------------------------------------

// The shell's pushes to a page come on the channel of its answers, in the order it made them.
// A bytes answer settles only once its bytes are read, so a push waits for every bytes answer
// that reached the page before it: the page sees them in the shell's order.
// An answer that comes while pushes are held waits behind them as well, as its settling.
struct Held {
  guint64 after = 0;  // the reads it waits for: those numbered up to this
  GObjectPtr<WebKitUserMessage> message;
  std::function<void()> settle;  // instead of a message: an answer's settling
};

struct PageOrder {
  GObjectPtr<JSCContext> main_world;  // the main frame's, of its current document
  guint64 arrived = 0;        // bytes answers that began to be read
  std::set<guint64> reading;  // their numbers, while their bytes are read
  std::deque<Held> held;      // pushes, in the order they came
};

std::map<guint64, PageOrder> orders;  // by page id

// Runs the push's script in the main frame's main world, as the page's own script, and tells
// the shell whether it ran without throwing.
void run_push(JSCContext* context, WebKitUserMessage* message) {
  GVariant* params = webkit_user_message_get_parameters(message);
  bool ran = false;
  if (params && g_variant_is_of_type(params, G_VARIANT_TYPE(ipcwire::kPushType))) {
    const std::string_view script = bytes_of(params);
    (void)GObjectPtr<JSCValue>::adopt(jsc_context_evaluate(context, script.data(), static_cast<gssize>(script.size())));
    ran = jsc_context_get_exception(context) == nullptr;
    jsc_context_clear_exception(context);
  }
  webkit_user_message_send_reply(message, webkit_user_message_new(ipcwire::kPush, g_variant_new(ipcwire::kPushedType, ran)));
}

void run_held_later(guint64 page_id);

// Runs the held pushes whose reads have all settled, in order.
void run_held(guint64 page_id) {
  for (;;) {
    auto it = orders.find(page_id);
    if (it == orders.end() || it->second.held.empty()) return;
    PageOrder& order = it->second;
    if (!order.reading.empty() && *order.reading.begin() <= order.held.front().after) return;
    Held next = std::move(order.held.front());
    order.held.pop_front();
    if (next.settle) {
      guarded("answer", next.settle);
      // The promise's reactions run on a turn the engine schedules: what follows waits for it.
      if (auto again = orders.find(page_id); again != orders.end() && !again->second.held.empty())
        run_held_later(page_id);
      return;
    }
    const GObjectPtr<JSCContext> context = order.main_world;  // the script may replace the document
    guarded("push", [&] { run_push(context.get(), next.message.get()); });
  }
}

// Held pushes run on a turn of their own, at a low priority: a promise settled from here gets
// its reactions run by the engine on a turn it schedules, and they come before the push.
void run_held_later(guint64 page_id) {
  g_idle_add_full(
      G_PRIORITY_LOW,
      [](gpointer data) -> gboolean {
        guarded("push", [data] { run_held(GPOINTER_TO_SIZE(data)); });
        return G_SOURCE_REMOVE;
      },
      GSIZE_TO_POINTER(page_id), nullptr);
}

guint64 began_reading(guint64 page_id) {
  PageOrder& order = orders[page_id];
  order.reading.insert(++order.arrived);
  return order.arrived;
}

void read_settled(guint64 page_id, guint64 number) {
  auto it = orders.find(page_id);
  if (it == orders.end() || !it->second.reading.erase(number) || it->second.held.empty()) return;
  run_held_later(page_id);
}

// A page with no document yet leaves the push to the shell, which evaluates it itself.
gboolean on_page_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  const char* name = webkit_user_message_get_name(message);
  if (!name || std::string_view(name) != ipcwire::kPush) return FALSE;
  auto it = orders.find(webkit_web_page_get_id(page));
  if (it == orders.end() || !it->second.main_world) return FALSE;
  guarded("push", [&] {
    PageOrder& order = it->second;
    if (order.reading.empty() && order.held.empty()) {
      const GObjectPtr<JSCContext> context = order.main_world;
      return run_push(context.get(), message);
    }
    order.held.push_back({order.arrived, GObjectPtr<WebKitUserMessage>::ref(message), {}});
  });
  return TRUE;
}

void finish_read(Job& job) {
  auto it = pending.find(job.call);
  if (it == pending.end()) return;  // the page was replaced meanwhile: failed already
  Pending p = std::move(it->second);
  pending.erase(it);
  if (job.error) return fail(p, platform::os_error_text(job.error));
  GObjectPtr<JSCValue> buffer = job.buffer;
  if (static_cast<guint64>(job.moved) < job.size) {
    // The file shrank after the shell opened it: the answer is what it still holds.
    buffer = GObjectPtr<JSCValue>::adopt(jsc_value_object_invoke_method(
        buffer.get(), "slice", G_TYPE_DOUBLE, 0.0, G_TYPE_DOUBLE, static_cast<double>(job.moved), G_TYPE_NONE));
    if (!buffer) return fail(p, "the answer could not be read");
  }
  settle(p, kSettleBytes, JSC_TYPE_VALUE, buffer.get());
}

gboolean finish(gpointer data) {
  std::unique_ptr<Job> job(static_cast<Job*>(data));
  guarded("bytes moved", [&] {
    if (job->write)
      send_sent(job->page, job->call, job->token, job->error, std::move(job->buffer));
    else
      finish_read(*job);
  });
  if (!job->write) guarded("bytes moved", [&] { read_settled(job->page, job->order); });
  return G_SOURCE_REMOVE;
}

void work(gpointer data, gpointer) {
  auto* job = static_cast<Job*>(data);
  ipcwire::block_pipe_signal();  // a shell gone from a pipe fails the write, not the process
  const bool pipe = ipcwire::is_stream(job->fd.get());
  if (job->write) {
    // Into a pipe the body's own pages are lent: the buffer is held until the shell answers,
    // which it does only once it has read them (or given up on them).
    job->error = pipe ? ipcwire::lend_to_pipe(job->fd.get(), job->data, job->size)
                      : ipcwire::write_at_start(job->fd.get(), job->data, job->size);
  } else {
    job->moved = ipcwire::read_at_start(job->fd.get(), job->data, job->size);
    if (job->moved < 0) job->error = errno;
    // A file may have shrunk since the shell opened it; bytes streamed from memory are whole.
    else if (pipe && static_cast<guint64>(job->moved) < job->size) job->error = EPIPE;
  }
  job->fd = UniqueFd();
  g_idle_add_full(G_PRIORITY_DEFAULT, finish, job, nullptr);
}

void start(std::unique_ptr<Job> job) {
  GError* raw_error = nullptr;
  Job* handed = job.release();
  if (!g_thread_pool_push(workers, handed, &raw_error)) {
    GErrorPtr error(raw_error);
    handed->error = EAGAIN;  // no thread could be started: the call fails instead of waiting
    g_idle_add_full(G_PRIORITY_DEFAULT, finish, handed, nullptr);
  }
}

// The answer's bytes, read into an ArrayBuffer made by the page's own constructor (one over
// memory of ours would not be allowed by the engine), which the page gets once it is full.
void read_answer(std::map<guint64, Pending>::iterator it, UniqueFd fd, guint64 size) {
  Pending& p = it->second;
  auto constructor = strong(p.document->array_buffer.get());
  if (!constructor) return void(pending.erase(it));  // the document is gone
  JSCContext* context = jsc_value_get_context(constructor.get());
  auto buffer = GObjectPtr<JSCValue>::adopt(
      jsc_value_constructor_call(constructor.get(), G_TYPE_DOUBLE, static_cast<double>(size), G_TYPE_NONE));
  gsize room = 0;
  char* data = nullptr;
  if (JSCException* e = jsc_context_get_exception(context); e || !buffer || !jsc_value_is_array_buffer(buffer.get())) {
    jsc_context_clear_exception(context);
  } else {
    data = static_cast<char*>(jsc_value_array_buffer_get_data(buffer.get(), &room));  // pins it for good
  }
  if (!buffer || (size > 0 && (!data || room < size))) {
    Pending gone = std::move(p);
    pending.erase(it);
    return fail(gone, "out of memory for the answer of " + std::to_string(size) + " bytes");
  }
  if (size == 0) {
    Pending done = std::move(p);
    pending.erase(it);
    return settle(done, kSettleBytes, JSC_TYPE_VALUE, buffer.get());
  }
  ipcwire::advise_huge_pages(data, size);
  auto job = std::make_unique<Job>();
  job->page = p.document->page;
  job->call = it->first;
  job->fd = std::move(fd);
  job->buffer = std::move(buffer);
  job->data = data;
  job->size = size;
  job->order = began_reading(job->page);
  start(std::move(job));
}

// The shell asks for the call's body: it is written into the descriptor it gave.
void write_body(std::map<guint64, Pending>::iterator it, UniqueFd fd, guint64 token) {
  Pending& p = it->second;
  auto job = std::make_unique<Job>();
  job->write = true;
  job->page = p.document->page;
  job->call = it->first;
  job->token = token;
  job->fd = std::move(fd);
  if (p.body && job->fd) {
    gsize length = 0;
    job->data = static_cast<char*>(jsc_value_typed_array_get_data(p.body.get(), &length));
    job->size = jsc_value_typed_array_get_size(p.body.get());
    job->buffer = std::move(p.body);
  }
  if (!job->buffer || job->size != p.body_size || (job->size > 0 && !job->data))
    return send_sent(job->page, job->call, token, ECANCELED);  // no body to give (any more): the shell lets go of its file
  start(std::move(job));
}

// --- answers ---------------------------------------------------------------------------------

void answer(std::map<guint64, Pending>::iterator it, WebKitUserMessage* reply) {
  const char* name = webkit_user_message_get_name(reply);
  GVariant* params = webkit_user_message_get_parameters(reply);
  const std::string kind = name ? name : "";
  auto settled = [&]() {
    Pending p = std::move(it->second);
    pending.erase(it);
    return p;
  };
  // A JSON or error answer settles at once, unless pushes made before it are held.
  const auto settle_in_order = [&](std::function<void(Pending)> how) {
    const guint64 page_id = it->second.document->page;
    auto order = orders.find(page_id);
    if (order == orders.end() || order->second.held.empty()) return how(settled());
    order->second.held.push_back({0, {}, [p = std::make_shared<Pending>(settled()), how] { how(std::move(*p)); }});
  };
  if (kind == ipcwire::kJson && params && g_variant_is_of_type(params, G_VARIANT_TYPE("(s)"))) {
    const char* text = nullptr;
    g_variant_get(params, "(&s)", &text);
    return settle_in_order([json = std::string(text)](Pending p) { settle_text(p, kSettleJson, json.c_str()); });
  }
  if (kind == ipcwire::kError && params && g_variant_is_of_type(params, G_VARIANT_TYPE("(ay)")))
    return settle_in_order([bytes = std::string(bytes_of(params))](Pending p) { fail_with_bytes(p, bytes); });
  if ((kind == ipcwire::kBytes || kind == ipcwire::kSend) && params && g_variant_is_of_type(params, G_VARIANT_TYPE("(t)"))) {
    guint64 value = 0;
    g_variant_get(params, "(t)", &value);
    UniqueFd fd = take_fd(reply);
    if (kind == ipcwire::kSend)
      return write_body(it, std::move(fd), value);
    if (!fd) return fail(settled(), "the answer's bytes did not arrive");
    return read_answer(it, std::move(fd), value);
  }
  fail(settled(), "the shell's answer could not be read");
}

void take_reply(GObject* source, GAsyncResult* result, gpointer data) {
  GError* raw_error = nullptr;
  auto reply = GObjectPtr<WebKitUserMessage>::adopt(
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &raw_error));
  GErrorPtr error(raw_error);
  const guint64 call = GPOINTER_TO_SIZE(data);
  auto it = pending.find(call);
  if (it == pending.end()) {
    // The page was replaced: the call failed already. A request for its body is still
    // answered, so the shell lets go of the file it opened for it.
    const char* name = reply ? webkit_user_message_get_name(reply.get()) : nullptr;
    GVariant* params = reply ? webkit_user_message_get_parameters(reply.get()) : nullptr;
    if (name && std::string_view(name) == ipcwire::kSend && params && g_variant_is_of_type(params, G_VARIANT_TYPE("(t)"))) {
      guint64 token = 0;
      g_variant_get(params, "(t)", &token);
      send_sent(webkit_web_page_get_id(WEBKIT_WEB_PAGE(source)), 0, token, ECANCELED);
    }
    return;
  }
  if (!reply) {
    Pending p = std::move(it->second);
    pending.erase(it);
    return fail(p, "the shell did not answer the call");
  }
  if (!guarded("call answer", [&] { answer(it, reply.get()); })) {
    auto again = pending.find(call);
    if (again == pending.end()) return;
    Pending p = std::move(again->second);
    pending.erase(again);
    guarded("call answer", [&] { fail(p, "the shell's answer could not be read"); });
  }
}

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
  guarded("call answer", [&] { take_reply(source, result, data); });
}

// --- calls -------------------------------------------------------------------------------------

// The native half of invoke: the call's id in its document, its text (command as a JSON
// literal, payload JSON, headers JSON, a line break between them) and the raw body or none.
void send_call(const std::shared_ptr<const Document>& document, double id, const char* text, JSCValue* body) {
  Pending p;
  p.document = document;
  p.id = id;
  p.generation = generations[document->page];
  WebKitWebPage* page = webkit_web_extension_get_page(extension, document->page);
  if (!page) return fail(p, "the page is gone");
  const std::string_view all = text ? text : "";
  const size_t first = all.find('\n'), second = first == std::string_view::npos ? first : all.find('\n', first + 1);
  const auto command = second == std::string_view::npos ? std::nullopt : ipcwire::wtf8_of_json_literal(all.substr(0, first));
  if (!command) return fail(p, "the call could not be sent");
  const bool raw = body && jsc_value_is_typed_array(body);
  // An answer's bytes, or the shell's request for the body, come with a descriptor, and taking
  // one in needs room for two: without it the shell is told to send none.
  const bool room = ipcwire::room_for_descriptors(2);
  if (raw && !room) return fail(p, platform::os_error_text(errno));
  if (raw) {
    gsize length = 0;
    (void)jsc_value_typed_array_get_data(body, &length);  // pins the buffer: it can no longer be taken away
    p.body_size = jsc_value_typed_array_get_size(body);
    p.body = GObjectPtr<JSCValue>::ref(body);
  }
  const std::string json(all.substr(first + 1, second - first - 1)), headers(all.substr(second + 1));
  GVariant* name = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, command->data(), command->size(), 1);
  // ipcwire::kCallType, with the name given as a value of its own
  // The address is read now, not when the invoke function was made: a popup's first document
  // (about:blank) keeps its window object, and so its function, when the popup goes on to a
  // page of the same origin.
  const char* uri = webkit_web_page_get_uri(page);
  GVariant* params = g_variant_new("(@aysbsstb)", name, uri ? uri : "", raw, json.c_str(), headers.c_str(),
                                   static_cast<guint64>(p.body_size), room);
  WebKitUserMessage* message = webkit_user_message_new(ipcwire::kCall, params);
  const guint64 call = next_call++;
  pending.emplace(call, std::move(p));
  webkit_web_page_send_message_to_view(page, message, nullptr, on_reply, GSIZE_TO_POINTER(call));
}

// What the native functions of a document's invoke are made with.
struct Binding {
  std::shared_ptr<const Document> document;
};

void sent_call(const Binding& binding, double id, const char* text, JSCValue* body) {
  if (guarded("page call", [&] { send_call(binding.document, id, text, body); })) return;
  // The call never left: its promise fails now rather than wait for ever.
  guarded("page call", [&] { fail(Pending{binding.document, id, 0, {}, 0}, "the call could not be sent"); });
}

void on_send(double id, const char* text, gpointer data) {
  sent_call(*static_cast<const Binding*>(data), id, text, nullptr);
}

void on_send_bytes(double id, const char* text, JSCValue* body, gpointer data) {
  sent_call(*static_cast<const Binding*>(data), id, text, body);
}

// A new document in a page's main frame: the calls of the one before fail now rather than
// wait for answers nobody can take.
void page_replaced(guint64 page_id) {
  const guint64 generation = ++generations[page_id];
  // The reads of the document before settle nothing the new one sees: pushes wait no longer.
  if (auto it = orders.find(page_id); it != orders.end() && !it->second.reading.empty()) {
    it->second.reading.clear();
    if (!it->second.held.empty()) run_held_later(page_id);
  }
  std::vector<Pending> gone;
  for (auto it = pending.begin(); it != pending.end();)
    if (it->second.document->page == page_id && it->second.generation < generation) {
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

// Every main frame gets the function, whatever its address: the shell refuses the calls of
// pages off the app site with its own text, and frames never have it.
void define_invoke(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame) {
  if (!webkit_frame_is_main_frame(frame)) return;
  const guint64 page_id = webkit_web_page_get_id(page);
  page_replaced(page_id);
  auto context = GObjectPtr<JSCContext>::adopt(webkit_frame_get_js_context_for_script_world(frame, world));
  orders[page_id].main_world = context;  // the world of the page's own scripts: pushes run there
  if (invoke_name.empty()) return;
  auto document = std::make_shared<Document>();
  document->page = page_id;
  auto constructor = GObjectPtr<JSCValue>::adopt(jsc_context_get_value(context.get(), "ArrayBuffer"));
  document->array_buffer = GObjectPtr<JSCWeakValue>::adopt(jsc_weak_value_new(constructor.get()));
  auto binding = [&] { return new Binding{document}; };
  auto destroy = [](gpointer b) { delete static_cast<Binding*>(b); };
  auto send = GObjectPtr<JSCValue>::adopt(jsc_value_new_function(context.get(), nullptr, G_CALLBACK(on_send), binding(),
                                                                 destroy, G_TYPE_NONE, 2, G_TYPE_DOUBLE, G_TYPE_STRING));
  auto send_bytes = GObjectPtr<JSCValue>::adopt(
      jsc_value_new_function(context.get(), nullptr, G_CALLBACK(on_send_bytes), binding(), destroy, G_TYPE_NONE, 3,
                             G_TYPE_DOUBLE, G_TYPE_STRING, JSC_TYPE_VALUE));
  auto define = GObjectPtr<JSCValue>::adopt(jsc_context_evaluate(context.get(), kDefine, -1));
  if (define && jsc_value_is_function(define.get())) {
    auto settle = GObjectPtr<JSCValue>::adopt(jsc_value_function_call(define.get(), JSC_TYPE_VALUE, send.get(),
                                                                      JSC_TYPE_VALUE, send_bytes.get(), G_TYPE_STRING,
                                                                      invoke_name.c_str(), G_TYPE_NONE));
    if (settle && jsc_value_is_function(settle.get()))
      document->settle = GObjectPtr<JSCWeakValue>::adopt(jsc_weak_value_new(settle.get()));
  }
  jsc_context_clear_exception(context.get());
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  guarded("new document", [&] { define_invoke(world, page, frame); });
}

void on_page_destroyed(gpointer data, GObject*) {
  guarded("page gone", [data] {
    const guint64 page_id = GPOINTER_TO_SIZE(data);
    generations.erase(page_id);
    orders.erase(page_id);  // its held pushes go unanswered: the shell evaluates them itself
    // Its calls' replies can no longer reach any script.
    for (auto it = pending.begin(); it != pending.end();)
      it = it->second.document->page == page_id ? pending.erase(it) : std::next(it);
  });
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_object_weak_ref(G_OBJECT(page), on_page_destroyed, GSIZE_TO_POINTER(webkit_web_page_get_id(page)));
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_page_message), nullptr);
}

void initialize(WebKitWebExtension* ext, const GVariant* settings) {
  extension = ext;
  if (settings && g_variant_is_of_type(const_cast<GVariant*>(settings), G_VARIANT_TYPE(ipcwire::kSettingsType))) {
    const char* name = nullptr;
    g_variant_get(const_cast<GVariant*>(settings), "(&s)", &name);
    invoke_name = name;
  }
  // As many threads as reads and writes in flight: one held by hung storage holds up no other.
  workers = g_thread_pool_new(work, nullptr, -1, FALSE, nullptr);
  g_signal_connect(ext, "page-created", G_CALLBACK(on_page_created), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                   nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* ext,
                                                                               const GVariant* settings) {
  guarded("web-process extension", [&] { initialize(ext, settings); });
}
