#pragma once
// The account's shared state: where the web site is, the keyring names of the sign-in token,
// how this computer names itself, whether sign-in exists in this build, the current status and
// the sign-in attempt counter.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace platform {
class App;
}

namespace account {

// The status record answered by the account commands and pushed to every page.
struct AccountStatus {
  std::string state;                  // unknown, off, waiting, signed_in, signed_out
  std::optional<nlohmann::json> user;  // {"email":..,"name":..}
  std::optional<std::string> code;
  std::optional<std::string> verification_uri;
  std::optional<std::uint64_t> expires_at;  // seconds since the Unix epoch
  std::optional<std::string> reason;        // expired, denied, error, throttled, revoked
  std::optional<std::string> message;
  bool operator==(const AccountStatus&) const = default;
};

AccountStatus status_of(std::string state);
AccountStatus signed_out(std::optional<std::string> reason = std::nullopt,
                         std::optional<std::string> message = std::nullopt);

// Compact JSON with all seven members in fixed order; absent ones are null.
std::string account_status_json(const AccountStatus& status);

// The environment as a lookup: nullopt for a variable that is not set.
using EnvLookup = std::function<std::optional<std::string>(const char*)>;

// "NAME (device)" from the first of COMPUTERNAME, HOSTNAME (when valid UTF-8, even empty) and
// the host file's text, keeping only ASCII letters, digits, "-" and "." up to 40 of them; the
// name alone when nothing is kept. host_file is nullopt when the file cannot be read as UTF-8.
std::string client_name(std::string_view name, const EnvLookup& env, const std::optional<std::string>& host_file);

class Account {
 public:
  Account(std::string base_url, std::string keyring_service, std::string client_name, bool enabled);

  const std::string& base_url() const { return base_url_; }
  const std::string& host() const { return host_; }
  const std::string& keyring_service() const { return keyring_service_; }
  const std::string& client_name() const { return client_name_; }
  bool enabled() const { return enabled_; }

  AccountStatus status_snapshot() const;
  void store_status(AccountStatus status);  // without telling the pages
  std::uint64_t next_attempt();
  bool is_current_attempt(std::uint64_t attempt) const;

 private:
  const std::string base_url_, host_, keyring_service_, client_name_;
  const bool enabled_;
  mutable std::mutex status_mutex_;
  AccountStatus status_;
  mutable std::mutex attempt_mutex_;
  std::uint64_t attempt_ = 0;
};

// The state the set-up registers: the build's base URL, the application identifier as keyring
// service, the client name from `name` and this computer's name; sign-in on unless `account`
// of shell.json is false.
std::shared_ptr<Account> make_account(std::string_view name, std::optional<bool> account_flag);

// Makes the status the current one, then hands it to window.__oxDesktopAccount in every window.
void push_account_status(Account& account, platform::App& app, AccountStatus status);
void fail_sign_in(Account& account, platform::App& app, std::string reason, std::string message);

}  // namespace account
