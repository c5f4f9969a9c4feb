#pragma once
// The update check: one at a time, on request or once after start, asking the person before
// anything is installed, and restarting into the installed version.
#include <functional>
#include <string>

#include "platform/app.h"
#include "platform/ipc.h"
#include "platform/message_dialog.h"
#include "platform/result.h"

namespace updates {

// A status text ("off", "busy", "current", "declined") or an error text.
using Outcome = platform::Result<std::string>;
using CheckDone = std::function<void(Outcome)>;

platform::MessageDialogOptions no_update_dialog(const std::string& product, const std::string& running);
platform::MessageDialogOptions update_available_dialog(const std::string& product, const std::string& version,
                                                       const std::string& running);

// Any thread. done gets the outcome once: on the calling thread when the check cannot begin
// ("off", "busy", a feed that cannot be set up), else from a worker thread. After a successful
// install the program restarts and done is never called.
void check_for_update(platform::App& app, bool interactive, CheckDone done);

// The start-up check: 30 seconds on the blocking pool, then a check that shows no "No update"
// dialog and whose outcome is dropped.
void startup_update_check(platform::App& app);

void ox_updates_check(const platform::IpcResponder& reply, platform::App& app);

}  // namespace updates
