/*
 * Keeps the account's sign-in status and publishes its changes to the pages. push_account_status
 * and push_if work inside with_status: they replace the stored status, push its JSON through the
 * account hook, then call the answer if one was given. A number from next_attempt ties a result to
 * one sign-in attempt, so push_for_attempt and fail_sign_in drop the result of an attempt that a
 * newer one has overtaken.
 */
#include "account/account.h"

#include <glib.h>

#include <cstdlib>

#include "account/settings.h"
#include "config/app_context.h"
#include "config/names.h"
#include "platform/app.h"
#include "platform/file_read.h"
#include "platform/json.h"
#include "platform/push.h"

namespace account {
namespace {

// Writes the comma first, so another member must already stand in the object. The key goes in
// unescaped, and an absent value becomes null rather than a missing key.
template <class T, class F>
void member(std::string& out, const char* key, const std::optional<T>& v, F write) {
  out.append(",\"").append(key).append("\":");
  if (v)
    write(*v);
  else
    out.append("null");
}

bool kept(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

}  // namespace

// Cuts the scheme, then everything from the path on, then user info, then the port:
// user@host:8443/path gives host. The path goes first so that an @ or a colon inside it can't be
// taken for part of the authority.
std::string host_of(std::string_view base_url) {
  auto start = base_url.find("://");
  std::string_view rest = start == std::string_view::npos ? base_url : base_url.substr(start + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  // A bracketed IPv6 address has colons of its own, so it is not cut at the first one.
  if (!rest.starts_with('[')) rest = rest.substr(0, rest.find(':'));
  return std::string(rest);
}

AccountStatus status_of(std::string state) {
  AccountStatus s;
  s.state = std::move(state);
  return s;
}

AccountStatus signed_out(std::optional<std::string> reason, std::optional<std::string> message) {
  AccountStatus s = status_of("signed_out");
  s.reason = std::move(reason);
  s.message = std::move(message);
  return s;
}

std::string account_status_json(const AccountStatus& s) {
  std::string out = "{\"state\":" + platform::quote_json(s.state);
  auto text = [&out](const std::string& v) { out += platform::quote_json(v); };
  member(out, "user", s.user, [&out](const nlohmann::json& v) {
    out += platform::compact_json(v);
  });
  member(out, "code", s.code, text);
  member(out, "verificationUri", s.verification_uri, text);
  member(out, "expiresAt", s.expires_at, [&out](std::uint64_t v) { out += std::to_string(v); });
  member(out, "reason", s.reason, text);
  member(out, "message", s.message, text);
  out += '}';
  return out;
}

// The first variable that is set and valid UTF-8 wins, and host_file serves only when neither
// qualifies. A host file holding "my_pc" and a newline adds " (mypc)" to the name; if no character
// is kept, the name stands alone.
std::string client_name(std::string_view name, const EnvLookup& env, const std::optional<std::string>& host_file) {
  std::optional<std::string> source;
  for (const char* var : {"COMPUTERNAME", "HOSTNAME"}) {
    auto v = env(var);
    if (v && g_utf8_validate(v->data(), static_cast<gssize>(v->size()), nullptr)) {
      source = std::move(v);
      break;
    }
  }
  if (!source) source = host_file.value_or("");
  // Characters outside the kept set are dropped, white space at the ends among them, and
  // the bytes of a non-ASCII character are never kept, so walking bytes is enough.
  std::string device;
  for (char c : *source) {
    // The limit counts kept characters, not those read.
    if (device.size() == 40) break;
    if (kept(c)) device += c;
  }
  std::string out(name);
  if (!device.empty()) out += " (" + device + ")";
  return out;
}

// host_ is computed from the member because the parameter has been moved from by then, which
// relies on base_url_ being declared before host_.
Account::Account(std::string base_url, std::string keyring_service, std::string client_name, bool enabled)
    : base_url_(std::move(base_url)),
      host_(host_of(base_url_)),
      keyring_service_(std::move(keyring_service)),
      client_name_(std::move(client_name)),
      enabled_(enabled),
      status_(status_of(enabled ? "unknown" : "off")) {}

AccountStatus Account::status_snapshot() const {
  std::lock_guard lock(status_mutex_);
  return status_;
}

// fetch_add returns the old value, so with the counter at 4 the caller gets 5, the value now
// stored, and attempts 1 to 4 stop being current.
std::uint64_t Account::next_attempt() { return attempt_.fetch_add(1) + 1; }

bool Account::is_current_attempt(std::uint64_t attempt) const { return attempt_.load() == attempt; }

std::shared_ptr<Account> make_account(std::string_view name, std::optional<bool> account_flag) {
  std::optional<std::string> host_file;
  auto file = platform::read_whole_file("/etc/hostname", false);
  if (!file.error && g_utf8_validate(file.data.data(), static_cast<gssize>(file.data.size()), nullptr))
    host_file = std::move(file.data);
  auto env = [](const char* var) -> std::optional<std::string> {
    const char* v = std::getenv(var);
    return v ? std::optional<std::string>(v) : std::nullopt;
  };
  // Only an explicit false turns the account off; an unset flag leaves it on.
  return std::make_shared<Account>(std::string(kWebsiteUrl), config::kIdentifier, client_name(name, env, host_file),
                                   account_flag != false);
}

namespace {

// Runs inside with_status. The JSON is built from current since status has been moved into it, and
// the answer should use the status it is handed, as status_snapshot locks status_mutex_ itself.
void push_and_answer(platform::App& app, AccountStatus& current, AccountStatus status, const StatusAnswer& answer) {
  current = std::move(status);
  platform::push_to_all(app, platform::hook_call(config::kAccountHook, account_status_json(current)));
  if (answer) answer(current);
}

}  // namespace

void push_account_status(Account& account, platform::App& app, AccountStatus status) {
  account.with_status([&](AccountStatus& current) { push_and_answer(app, current, std::move(status), {}); });
}

// The test and the store share one with_status call, so the status can't change between them. When
// still_due says no, nothing is stored or pushed, otherwise sees the unchanged status, and the
// result is false.
bool push_if(Account& account, platform::App& app, const std::function<bool(const AccountStatus&)>& still_due,
             AccountStatus status, const StatusAnswer& answer, const StatusAnswer& otherwise) {
  return account.with_status([&](AccountStatus& current) {
    if (!still_due(current)) {
      if (otherwise) otherwise(current);
      return false;
    }
    push_and_answer(app, current, std::move(status), answer);
    return true;
  });
}

bool push_for_attempt(Account& account, platform::App& app, std::uint64_t attempt, AccountStatus status,
                      const StatusAnswer& answer, const StatusAnswer& superseded) {
  // Tested under the status lock: a newer attempt's status, stored after its number was taken,
  // can then never be overwritten by this one.
  return push_if(account, app, [&](const AccountStatus&) { return account.is_current_attempt(attempt); },
                 std::move(status), answer, superseded);
}

// A failure reported by attempt 3 after attempt 4 has begun changes nothing, so it can't sign out
// the newer one.
void fail_sign_in(Account& account, platform::App& app, std::uint64_t attempt, std::string reason,
                  std::string message) {
  push_for_attempt(account, app, attempt, signed_out(std::move(reason), std::move(message)));
}

}  // namespace account
