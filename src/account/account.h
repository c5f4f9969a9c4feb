#pragma once
// The account's shared state: where the web site is, the keyring names of the sign-in token,
// how this computer names itself, whether sign-in exists in this build, the current status and
// the sign-in attempt counter.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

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
  // Runs fn on the current status under the status lock; fn may change it. Pushes and answers
  // that fn hands to the main loop's queue thereby reach the pages in the order of the changes.
  template <class F>
  decltype(auto) with_status(F&& fn) {
    std::lock_guard lock(status_mutex_);
    return std::forward<F>(fn)(status_);
  }
  std::uint64_t next_attempt();
  bool is_current_attempt(std::uint64_t attempt) const;

 private:
  const std::string base_url_, host_, keyring_service_, client_name_;
  const bool enabled_;
  mutable std::mutex status_mutex_;
  AccountStatus status_;
  // Atomic rather than under a lock of its own, so that a change of the status can test it
  // under the status lock without nesting two locks.
  std::atomic<std::uint64_t> attempt_{0};
};

// The state the set-up registers: the build's base URL, the application identifier as keyring
// service, the client name from `name` and this computer's name; sign-in on unless `account`
// of shell.json is false.
std::shared_ptr<Account> make_account(std::string_view name, std::optional<bool> account_flag);

// A command's answer made from a status.
using StatusAnswer = std::function<void(const AccountStatus&)>;

// Makes the status the current one and hands it to window.__oxDesktopAccount in every window.
void push_account_status(Account& account, platform::App& app, AccountStatus status);
// The same only when still_due(current status) holds at that moment, then hands the status to
// `answer` (when given) in the same step, so no other push falls between the two; otherwise
// nothing changes or is pushed, and `otherwise` (when given) gets the current status. Returns
// whether it pushed.
bool push_if(Account& account, platform::App& app, const std::function<bool(const AccountStatus&)>& still_due,
             AccountStatus status, const StatusAnswer& answer = {}, const StatusAnswer& otherwise = {});
// push_if for what sign-in attempt `attempt` (or a command that took that number) has to say:
// only while it is the newest attempt, so a superseded one pushes nothing more.
bool push_for_attempt(Account& account, platform::App& app, std::uint64_t attempt, AccountStatus status,
                      const StatusAnswer& answer = {}, const StatusAnswer& superseded = {});
void fail_sign_in(Account& account, platform::App& app, std::uint64_t attempt, std::string reason,
                  std::string message);

}  // namespace account
