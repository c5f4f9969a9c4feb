#pragma once
// The page commands of the files subsystem.
#include "platform/ipc.h"

namespace files {

// Tasks: they answer from the async runtime once the dialog closed or the file work is done.
void ox_open_dialog(platform::IpcCall& call);
void ox_save_dialog(platform::IpcCall& call);
void ox_open_folder_dialog(platform::IpcCall& call);
void ox_read_file(platform::IpcCall& call);
void ox_write_file(platform::IpcCall& call);
// On the GUI thread, answered before they return.
void ox_stat(platform::IpcCall& call);
void ox_list_dir(platform::IpcCall& call);
void ox_launch_files(platform::IpcCall& call);

}  // namespace files
