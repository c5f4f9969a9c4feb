/*
 * Answers the page's file requests. A path the page sends is tested against the grants before its
 * file or folder is touched, while a path picked in a dialog is granted first and only then told
 * to the page, so the page's next request can use it. Dialogs, reads and writes run as jobs on the
 * blocking pool and answer from there through a captured responder; the remaining commands answer
 * before they return.
 */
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
#include "platform/dialogs.h"

namespace files {
namespace {

using platform::App;
using platform::Caller;
using platform::FileDialogOptions;
using platform::IpcCall;
using platform::IpcResponder;

FileDialogOptions dialog_options(Caller caller, const DialogOpts& opts, FileDialogOptions::Kind kind,
                                 const char* default_title) {
  FileDialogOptions o;
  o.kind = kind;
  // Only an absent title gives way to the default; an empty one from the page is kept.
  o.title = opts.title.value_or(default_title);
  if (kind != FileDialogOptions::Kind::Folder)
    for (auto& f : shown_filters(opts.filters)) o.filters.push_back({f.name, f.extensions});
  o.parent_label = caller.label;
  return o;
}

// Shows the dialog from the blocking pool, so no runtime worker waits for the person.
template <class Then>
void show_then(App& app, FileDialogOptions options, Then then) {
  // The job holds app by reference, so app must outlive it. Without mutable the captured options
  // would be const, and the move below would silently become a copy.
  app.runtime().spawn_blocking([&app, options = std::move(options), then = std::move(then)]() mutable {
    auto* dialogs = app.plugin<platform::DialogPlugin>();
    if (!dialogs) std::abort();  // the dialog plugin is always registered
    then(dialogs->show_blocking(app, std::move(options)));
  });
}

// "/p/a/" gives "a"; "/" or a path ending in ".." has no name and gives an empty string.
std::string last_component(const std::string& path) {
  auto split = split_path(path);
  return split.name ? std::string(*split.name) : std::string();
}

}  // namespace

void ox_open_dialog(const IpcResponder& reply, Opts opts, App& app, Caller caller, std::shared_ptr<Grants> grants) {
  const auto kind = opts->multiple ? FileDialogOptions::Kind::OpenMany : FileDialogOptions::Kind::Open;
  // The command returns while the dialog is still open, so the job shares ownership of the grants.
  show_then(app, dialog_options(caller, *opts, kind, "Open File"), [grants, reply](platform::FileDialogResult picked) {
    if (!picked) return reply.json(nullptr);
    nlohmann::json list = nlohmann::json::array();
    for (const auto& path : *picked) {
      // The grant takes the raw path and the page gets the lossy text: a name that is not UTF-8
      // must reach normalize_path unaltered to be refused, since its replaced form would name
      // another file. A picked "/p/a.oxsheets" also grants "/p".
      grants->grant_path(path);
      list.push_back(utf8_lossy(path));
    }
    reply.json(list);
  });
}

// With only "/home/a" granted, a suggested "/home/a/x.txt" opens the dialog in "/home/a" with
// "x.txt" filled in, while "/srv/x.txt" contributes just the name.
void ox_save_dialog(const IpcResponder& reply, Opts opts, App& app, Caller caller, std::shared_ptr<Grants> grants) {
  auto options = dialog_options(caller, *opts, FileDialogOptions::Kind::Save, "Save File");
  if (const auto& suggested = opts->default_path; suggested && !suggested->empty()) {
    // Any name may be suggested, but the dialog opens in a folder only when the path is granted.
    if (suggested->starts_with("/") && grants->is_allowed(*suggested))
      if (auto parent = split_path(*suggested).parent; parent && !parent->empty())
        options.folder = std::string(*parent);
    if (auto name = last_component(*suggested); !name.empty()) options.file_name = utf8_lossy(name);
  }
  show_then(app, std::move(options), [grants, reply](platform::FileDialogResult picked) {
    if (!picked || picked->empty()) return reply.json(nullptr);
    // Grants this one file, never its folder, unlike the open dialog for a sheet set.
    grants->add_file_grant(picked->front());
    reply.json(utf8_lossy(picked->front()));
  });
}

void ox_open_folder_dialog(const IpcResponder& reply, Opts opts, App& app, Caller caller,
                           std::shared_ptr<Grants> grants) {
  // Of the page's options only the title counts here: filters are skipped for folders, and
  // multiple and the default path are not read.
  show_then(app, dialog_options(caller, *opts, FileDialogOptions::Kind::Folder, "Select Folder"),
            [grants, reply](platform::FileDialogResult picked) {
              if (!picked || picked->empty()) return reply.json(nullptr);
              grants->add_folder_grant(picked->front());
              reply.json(utf8_lossy(picked->front()));
            });
}

// The grant is tested before the job is queued, so the job needs only the approved path and no
// reference to the grants.
void ox_read_file(const IpcResponder& reply, Path path, App& app, Grants& grants) {
  auto allowed = grants.check_allowed(*path);
  if (!allowed) return reply.error(allowed.error());
  app.runtime().spawn_blocking([path = std::move(allowed).value(), reply] {
    // A regular file is handed to the page as the open file: its bytes are never copied here.
    auto opened = open_regular_blocking(path);
    if (!opened) return reply.error(opened.error());
    // No descriptor and no error means a regular file reporting size zero, as in /proc, which may
    // still hold bytes and so is read whole below.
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
void write_from_page(App& app, std::string path, const platform::IncomingBody& body, IpcResponder reply) {
  app.runtime().spawn_blocking([&app, path = std::move(path), body, reply] {
    auto opened = open_write_target(path);
    if (!opened) return reply.error(opened.error());
    // Shared between this job, the callback and the commit job, so the temporary file lives until
    // the last of them is done with it.
    auto file = std::make_shared<platform::AtomicFile>(std::move(opened).value());
    // write_into takes a descriptor of its own, while file keeps the original for the size check
    // and the commit. Both refer to the same open file, so what is written through one shows in
    // the other.
    platform::UniqueFd handed(fcntl(file->fd(), F_DUPFD_CLOEXEC, 0));
    if (!handed) return reply.error(io_error(errno));
    body.write_into(std::move(handed), [&app, file, size = body.size(), reply](int error) {
      // Back to the pool, because the commit syncs to disk and would hold up the thread that runs
      // the callback.
      app.runtime().spawn_blocking([file, size, reply, error] {
        if (error) return reply.error(io_error(error));
        struct stat st{};
        if (fstat(file->fd(), &st) != 0) return reply.error(io_error(errno));
        // A body announced as 1000 bytes of which 600 arrived ends here, before the rename, so the
        // target keeps its old content.
        if (static_cast<std::uint64_t>(st.st_size) != size) return reply.error("failed to write whole buffer");
        if (!file->commit()) return reply.error(io_error(errno));
        reply.json(nullptr);
      });
    });
  });
}

}  // namespace

void ox_write_file(IpcCall& call, Grants& grants) {
  auto header = call.header("x-ox-path");
  if (!header) return call.responder.error("missing path");
  auto path = decode_ox_path(*header);
  if (!path) return call.responder.error("missing path");
  if (!call.is_bytes()) return call.responder.error("expected raw bytes");
  auto allowed = grants.check_allowed(*path);
  if (!allowed) return call.responder.error(allowed.error());
  // A body still held by the page is written by the page itself; otherwise the bytes are already
  // in the payload.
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

void ox_stat(const IpcResponder& reply, Path path, Grants& grants) {
  auto allowed = grants.check_allowed(*path);
  if (!allowed) return reply.error(allowed.error());
  // A granted path that is missing or not a regular file answers null; only a refused path is an
  // error.
  reply.json_text(stat_json(allowed.value()));
}

void ox_list_dir(const IpcResponder& reply, Path path, Grants& grants) {
  // A folder grant covers the folder itself and what lies beneath: "/p/a" allows "/p/a" and
  // "/p/a/b", but not "/p/ab".
  auto allowed = grants.check_allowed(*path);
  if (!allowed) return reply.error(allowed.error());
  auto listing = list_dir_json(allowed.value());
  if (!listing) return reply.error(listing.error());
  reply.json_text(std::move(listing).value());
}

void ox_launch_files(const IpcResponder& reply, Caller caller, Launch& launch) {
  // No grant is tested, as the page passes no path; the caller's label selects the list.
  reply.json(launch_files_for(launch, caller.label));
}

}  // namespace files
