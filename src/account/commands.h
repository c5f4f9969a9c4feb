#pragma once
// The page commands of the account: sign-in with a device code, its polling thread, cancel,
// sign-out, status, the device page, the sign-in window and the cloud proxy.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/ipc.h"
#include "platform/result.h"

namespace platform {
class App;
}
namespace shell {
struct ShellFlags;
}

namespace account {

class Account;

// Tasks (they answer from the blocking pool once the site and keyring have answered).
void ox_account_sign_in(const platform::IpcResponder& reply, platform::App& app, std::shared_ptr<Account> acct);
void ox_account_cancel(const platform::IpcResponder& reply, platform::App& app, std::shared_ptr<Account> acct);
void ox_account_sign_out(const platform::IpcResponder& reply, platform::App& app, std::shared_ptr<Account> acct);
void ox_account_status(const platform::IpcResponder& reply, platform::App& app, std::shared_ptr<Account> acct);
void ox_account_open_device(const platform::IpcResponder& reply, platform::App& app, Account& acct);
// The method, path and content type in the headers x-ox-method, x-ox-path and
// x-ox-content-type, the body as the raw payload.
void ox_cloud_request(platform::IpcCall& call, platform::App& app, std::shared_ptr<Account> acct);
// On the GUI thread.
void ox_account_window(const platform::IpcResponder& reply, platform::App& app, Account& acct,
                       shell::ShellFlags& flags);

struct PollInputs {
  std::string device_code;
  std::uint64_t attempt = 0;
  std::uint64_t pause = 5;     // seconds
  std::uint64_t lifetime = 0;  // seconds
};

// Polls the site for the token until the sign-in ends or another attempt took over.
void poll_device_token(platform::App& app, std::shared_ptr<Account> account, PollInputs in);

// The refusal of the account's commands in a build without sign-in: "off: this build has no sign-in".
platform::Error sign_in_off();

// The code of the device page: only ASCII letters, digits and "-".
std::string device_page_code(const std::string& code);
// What the device page address of a waiting code is.
std::string device_page_url(const std::string& base_url, const std::string& code);

}  // namespace account
