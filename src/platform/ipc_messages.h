#pragma once
// Page calls as WebKit user messages (ipcwire/wire.h): the shell's half of the transport whose
// other half is the web-process extension of src/webext/.
#include <webkit2/webkit2.h>

#include <filesystem>
#include <optional>

namespace platform {

class App;

namespace ipc {

// Points the default web context at the extension and gives it its settings; before the first
// web process starts. False when no extension was found (pages then get no invoke function).
bool load_extension(App& app);
// Takes the calls of a webview's pages; called once for every webview the application makes.
void attach(App& app, WebKitWebView* view);

// Where the extension is looked for, relative to the program's file: installed beside the
// program in <prefix>/lib/<binary>, or in the build tree's webext folder.
std::optional<std::filesystem::path> find_extension_dir(const std::filesystem::path& executable,
                                                       const std::string& binary_name);

}  // namespace ipc
}  // namespace platform
