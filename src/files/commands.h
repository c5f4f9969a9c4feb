#pragma once
// The page commands of the files subsystem.
#include <memory>
#include <string>

#include "files/dialog_opts.h"
#include "platform/command.h"
#include "platform/ipc.h"

namespace platform {
class App;
}

namespace files {

class Grants;
class Launch;

using Opts = platform::Arg<"opts", DialogOpts>;
using Path = platform::Arg<"path", std::string>;

// Tasks: they answer from the async runtime once the dialog closed or the file work is done.
void ox_open_dialog(const platform::IpcResponder& reply, Opts opts, platform::App& app, platform::Caller caller,
                    std::shared_ptr<Grants> grants);
void ox_save_dialog(const platform::IpcResponder& reply, Opts opts, platform::App& app, platform::Caller caller,
                    std::shared_ptr<Grants> grants);
void ox_open_folder_dialog(const platform::IpcResponder& reply, Opts opts, platform::App& app, platform::Caller caller,
                           std::shared_ptr<Grants> grants);
void ox_read_file(const platform::IpcResponder& reply, Path path, platform::App& app, Grants& grants);
// The path in the header x-ox-path and the bytes as the raw payload.
void ox_write_file(platform::IpcCall& call, Grants& grants);
// On the GUI thread, answered before they return.
void ox_stat(const platform::IpcResponder& reply, Path path, Grants& grants);
void ox_list_dir(const platform::IpcResponder& reply, Path path, Grants& grants);
void ox_launch_files(const platform::IpcResponder& reply, platform::Caller caller, Launch& launch);

}  // namespace files
