#include "files/commands.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <memory>

#include <nlohmann/json.hpp>

#include "files/dialog_opts.h"
#include "files/file_ops.h"
#include "files/grants.h"
#include "files/io_error.h"
#include "files/launch.h"
#include "platform/app.h"
#include "platform/args.h"
#include "platform/dialogs.h"

namespace files {
namespace {

using platform::FileDialogOptions;
using platform::IpcCall;

platform::Result<DialogOpts> opts_of(const IpcCall& call) {
  return platform::args::required(call, "opts", DialogOpts::read);
}

FileDialogOptions dialog_options(const IpcCall& call, const DialogOpts& opts, FileDialogOptions::Kind kind,
                                 const char* default_title) {
  FileDialogOptions o;
  o.kind = kind;
  o.title = opts.title.value_or(default_title);
  if (kind != FileDialogOptions::Kind::Folder)
    for (auto& f : shown_filters(opts.filters)) o.filters.push_back({f.name, f.extensions});
  o.parent_label = call.window_label;
  return o;
}

// Shows the dialog from the blocking pool, so no runtime worker waits for the person.
template <class Then>
void show_then(IpcCall& call, FileDialogOptions options, Then then) {
  platform::App& app = *call.app;
  app.runtime().spawn_blocking([&app, options = std::move(options), then = std::move(then)]() mutable {
    auto* dialogs = app.plugin<platform::DialogPlugin>();
    if (!dialogs) std::abort();  // the dialog plugin is always registered
    then(dialogs->show_blocking(app, std::move(options)));
  });
}

std::string last_component(const std::string& path) {
  auto split = split_path(path);
  return split.name ? std::string(*split.name) : std::string();
}


}  // namespace

void ox_open_dialog(IpcCall& call) {
  auto opts = opts_of(call);
  if (!opts) return call.responder.error(opts.error());
  const auto kind = opts.value().multiple ? FileDialogOptions::Kind::OpenMany : FileDialogOptions::Kind::Open;
  auto grants = call.app->state<Grants>();
  show_then(call, dialog_options(call, opts.value(), kind, "Open File"),
            [grants, reply = call.responder](platform::FileDialogResult picked) {
              if (!picked) return reply.json(nullptr);
              nlohmann::json list = nlohmann::json::array();
              for (const auto& path : *picked) {
                grants->grant_path(path);
                list.push_back(utf8_lossy(path));
              }
              reply.json(list);
            });
}

void ox_save_dialog(IpcCall& call) {
  auto opts = opts_of(call);
  if (!opts) return call.responder.error(opts.error());
  auto grants = call.app->state<Grants>();
  auto options = dialog_options(call, opts.value(), FileDialogOptions::Kind::Save, "Save File");
  if (const auto& suggested = opts.value().default_path; suggested && !suggested->empty()) {
    // Any name may be suggested, but the dialog opens in a folder only when the path is granted.
    if (suggested->starts_with("/") && grants->is_allowed(*suggested))
      if (auto parent = split_path(*suggested).parent; parent && !parent->empty())
        options.folder = std::string(*parent);
    if (auto name = last_component(*suggested); !name.empty()) options.file_name = utf8_lossy(name);
  }
  show_then(call, std::move(options), [grants, reply = call.responder](platform::FileDialogResult picked) {
    if (!picked || picked->empty()) return reply.json(nullptr);
    grants->add_file_grant(picked->front());
    reply.json(utf8_lossy(picked->front()));
  });
}

void ox_open_folder_dialog(IpcCall& call) {
  auto opts = opts_of(call);
  if (!opts) return call.responder.error(opts.error());
  auto grants = call.app->state<Grants>();
  show_then(call, dialog_options(call, opts.value(), FileDialogOptions::Kind::Folder, "Select Folder"),
            [grants, reply = call.responder](platform::FileDialogResult picked) {
              if (!picked || picked->empty()) return reply.json(nullptr);
              grants->add_folder_grant(picked->front());
              reply.json(utf8_lossy(picked->front()));
            });
}

void ox_read_file(IpcCall& call) {
  auto path = platform::args::required(call, "path", platform::args::to_string);
  if (!path) return call.responder.error(path.error());
  auto allowed = call.app->state<Grants>()->check_allowed(path.value());
  if (!allowed) return call.responder.error(allowed.error());
  call.app->runtime().spawn_blocking([path = std::move(allowed).value(), reply = call.responder] {
    // A regular file is handed to the page as the open file: its bytes are never copied here.
    auto opened = open_regular_blocking(path);
    if (!opened) return reply.error(opened.error());
    if (opened.value().fd) return reply.file(std::move(opened.value().fd), opened.value().size);
    auto bytes = read_file_blocking(path);
    if (!bytes) return reply.error(bytes.error());
    reply.bytes(std::move(bytes).value());
  });
}

namespace {

// The page's bytes go straight into the temporary file: the shell opens it and the page writes
// them. Only then are they synced and renamed over the target, so a page or process that goes
// away midway leaves the target as it was (the unused temporary file is removed).
void write_from_page(platform::App& app, std::string path, const platform::IncomingBody& body,
                     platform::IpcResponder reply) {
  app.runtime().spawn_blocking([&app, path = std::move(path), body, reply] {
    auto opened = open_write_target(path);
    if (!opened) return reply.error(opened.error());
    auto file = std::make_shared<platform::AtomicFile>(std::move(opened).value());
    platform::UniqueFd handed(fcntl(file->fd(), F_DUPFD_CLOEXEC, 0));
    if (!handed) return reply.error(io_error_text(errno));
    body.write_into(std::move(handed), [&app, file, size = body.size(), reply](int error) {
      app.runtime().spawn_blocking([file, size, reply, error] {
        if (error) return reply.error(io_error_text(error));
        struct stat st{};
        if (fstat(file->fd(), &st) != 0) return reply.error(io_error_text(errno));
        if (static_cast<std::uint64_t>(st.st_size) != size) return reply.error("failed to write whole buffer");
        if (!file->commit()) return reply.error(io_error_text(errno));
        reply.json(nullptr);
      });
    });
  });
}

}  // namespace

void ox_write_file(IpcCall& call) {
  auto header = call.header("x-ox-path");
  if (!header) return call.responder.error("missing path");
  auto path = decode_ox_path(*header);
  if (!path) return call.responder.error("missing path");
  if (!call.is_bytes()) return call.responder.error("expected raw bytes");
  auto allowed = call.app->state<Grants>()->check_allowed(*path);
  if (!allowed) return call.responder.error(allowed.error());
  if (const auto* body = call.incoming())
    return write_from_page(*call.app, std::move(allowed).value(), *body, call.responder);
  // The call owns the body; it moves into the blocking job instead of being copied.
  call.app->runtime().spawn_blocking(
      [path = std::move(allowed).value(), body = std::move(std::get<1>(call.payload)), reply = call.responder] {
        auto written = write_file_blocking(path, body);
        if (!written) return reply.error(written.error());
        reply.json(nullptr);
      });
}

void ox_stat(IpcCall& call) {
  auto path = platform::args::required(call, "path", platform::args::to_string);
  if (!path) return call.responder.error(path.error());
  auto allowed = call.app->state<Grants>()->check_allowed(path.value());
  if (!allowed) return call.responder.error(allowed.error());
  call.responder.json_text(stat_json(allowed.value()));
}

void ox_list_dir(IpcCall& call) {
  auto path = platform::args::required(call, "path", platform::args::to_string);
  if (!path) return call.responder.error(path.error());
  auto allowed = call.app->state<Grants>()->check_allowed(path.value());
  if (!allowed) return call.responder.error(allowed.error());
  auto listing = list_dir_json(allowed.value());
  if (!listing) return call.responder.error(listing.error());
  call.responder.json_text(std::move(listing).value());
}

void ox_launch_files(IpcCall& call) {
  auto texts = launch_files_for(*call.app->state<Launch>(), call.window_label);
  call.responder.json(texts);
}

}  // namespace files
