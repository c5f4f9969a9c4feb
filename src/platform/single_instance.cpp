#include "platform/single_instance.h"

#include <gio/gio.h>
#include <unistd.h>

#include <memory>

#include "platform/gobject.h"
#include "platform/guard.h"
#include "platform/thread.h"

namespace platform {
namespace {

// The bus name is the application identifier; the interface and object are named after it,
// with the characters a bus name may hold but they may not ("-") as "_".
std::string name_part(const std::string& identifier, char separator) {
  std::string out;
  for (char c : identifier) out += c == '.' ? separator : (g_ascii_isalnum(c) || c == '_') ? c : '_';
  return out;
}
std::string interface_name(const std::string& identifier) { return name_part(identifier, '.') + ".SingleInstance"; }
std::string object_path(const std::string& identifier) { return "/" + name_part(identifier, '/') + "/SingleInstance"; }

std::string introspection(const std::string& interface) {
  return "<node><interface name='" + interface +
         "'>"
         "<method name='Launch'><arg type='aay' name='args' direction='in'/>"
         "<arg type='ay' name='cwd' direction='in'/></method>"
         "</interface></node>";
}

// Arguments travel as byte strings: a file name need not be valid UTF-8.
GVariant* byte_string(const std::string& s) { return g_variant_new_bytestring(s.c_str()); }

struct Receiver {
  App* app;
  SingleInstancePlugin* plugin;
};

void on_method(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method, GVariant* params,
               GDBusMethodInvocation* invocation, gpointer data) {
  (void)sender;
  auto* r = static_cast<Receiver*>(data);
  if (g_strcmp0(method, "Launch") != 0) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", "unknown");
    return;
  }
  std::vector<std::string> args;
  std::string folder;
  const bool read = guarded("second launch", [&] {
    GVariantIter* iter = nullptr;
    const gchar* cwd = nullptr;
    g_variant_get(params, "(aay^ay)", &iter, &cwd);
    GCharPtr owned_cwd(const_cast<gchar*>(cwd));
    std::unique_ptr<GVariantIter, void (*)(GVariantIter*)> owned_iter(iter, g_variant_iter_free);
    const gchar* arg = nullptr;
    while (g_variant_iter_next(iter, "^&ay", &arg)) args.emplace_back(arg);
    folder = cwd ? cwd : "";
  });
  g_dbus_method_invocation_return_value(invocation, nullptr);  // the other launch never waits on us
  if (!read) return;
  guarded("second launch", [&] {
    // A launch that arrives while this instance is still starting waits for its states.
    r->app->wait_until_set_up();
    r->plugin->handler()(*r->app, std::move(args), std::move(folder));
  });
}

const GDBusInterfaceVTable kVTable = {on_method, nullptr, nullptr, {}};

}  // namespace

Status SingleInstancePlugin::init(App& app) {
  GError* raw_error = nullptr;
  auto bus = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error));
  GErrorPtr error(raw_error);
  if (!bus) return ok_status();  // no session bus: run alone
  const std::string bus_name = app.context().identifier;
  const std::string interface = interface_name(bus_name), path = object_path(bus_name);

  // The hand-over is served on a thread of its own, registered before the name is taken so that
  // no call can arrive unanswered. A registered object's calls come in the main context that was
  // the thread default where it was registered: the serving thread's, made here and run there.
  auto context = GMainContextPtr::adopt(g_main_context_new());
  static Receiver receiver;
  receiver = Receiver{&app, this};
  g_main_context_push_thread_default(context.get());
  const std::unique_ptr<GDBusNodeInfo, void (*)(GDBusNodeInfo*)> info(
      g_dbus_node_info_new_for_xml(introspection(interface).c_str(), nullptr), g_dbus_node_info_unref);
  const guint id = info ? g_dbus_connection_register_object(bus.get(), path.c_str(), info->interfaces[0], &kVTable,
                                                            &receiver, nullptr, nullptr)
                        : 0;
  g_main_context_pop_thread_default(context.get());
  if (id == 0) return ok_status();
  const auto serving = spawn_detached("single-instance", kDefaultStack, [context, bus] {
    g_main_context_push_thread_default(context.get());
    const auto loop = GMainLoopPtr::adopt(g_main_loop_new(context.get(), FALSE));
    g_main_loop_run(loop.get());  // runs for the life of the process
  });
  if (!serving) {
    g_dbus_connection_unregister_object(bus.get(), id);
    return ok_status();  // no thread to serve a later launch: run alone
  }

  const auto reply = GVariantPtr::adopt(g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", bus_name.c_str(), 4u /* DBUS_NAME_FLAG_DO_NOT_QUEUE */), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
  if (!reply) return ok_status();
  guint32 result = 0;
  g_variant_get(reply.get(), "(u)", &result);
  if (result == 1 /* primary owner */ || result == 4 /* already owner */) {
    owner_bus_ = std::move(bus);
    owned_name_ = bus_name;
    return ok_status();
  }

  // Another instance runs: hand everything over and end this process.
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE("aay"));
  for (const auto& a : app.args()) g_variant_builder_add_value(&args, byte_string(a));
  GCharPtr cwd(g_get_current_dir());
  const auto done = GVariantPtr::adopt(
      g_dbus_connection_call_sync(bus.get(), bus_name.c_str(), path.c_str(), interface.c_str(), "Launch",
                                  g_variant_new("(aay@ay)", &args, byte_string(cwd ? cwd.get() : "")), nullptr,
                                  G_DBUS_CALL_FLAGS_NONE, 30000, nullptr, nullptr));
  g_dbus_connection_flush_sync(bus.get(), nullptr, nullptr);
  _exit(0);
}

void SingleInstancePlugin::exit(App& app) {
  if (!owner_bus_ || !app.restarting()) return;
  // Synchronous: the bus has let the name go before this call returns.
  const auto reply = GVariantPtr::adopt(
      g_dbus_connection_call_sync(owner_bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                  "org.freedesktop.DBus", "ReleaseName", g_variant_new("(s)", owned_name_.c_str()),
                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr));
  owner_bus_ = {};
}

}  // namespace platform
