#include "account/commands.h"

#include <chrono>
#include <thread>

#include "account/account.h"
#include "account/keyring.h"
#include "account/site_client.h"
#include "platform/app.h"
#include "platform/main_thread.h"
#include "platform/opener.h"
#include "platform/thread.h"

namespace account {
namespace {

using platform::App;
using platform::IpcResponder;

// This text and kFailed are fallbacks for answers that bring no message of their own.
constexpr const char* kNoCode = "The website did not give a code. Try again in a minute.";
constexpr const char* kExpired = "The code ran out before it was approved. Ask for a new one.";
constexpr const char* kDenied = "The sign-in was turned down on the website.";
constexpr const char* kNoToken = "The website's answer had no token.";
constexpr const char* kFailed = "The sign-in did not work. Try again.";
// Far beyond any code's lifetime (the site speaks of minutes), and still safe to add to a clock.
constexpr std::uint64_t kMaxLifetime = 10ull * 365 * 24 * 3600;

void answer(const IpcResponder& reply, const AccountStatus& status) { reply.json_text(account_status_json(status)); }
// The answer to reply made from the status given to it, for the pushes that answer in their step.
StatusAnswer answer_to(const IpcResponder& reply) {
  return [&reply](const AccountStatus& status) { answer(reply, status); };
}

std::uint64_t now_unix_seconds() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  // A clock set before 1970 gives 0; a negative count would turn into a huge unsigned number.
  return since.count() < 0 ? 0 : static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

void open_in_browser(App& app, std::string uri, std::function<void(platform::Status)> done) {
  platform::run_or_post([&app, uri = std::move(uri), done = std::move(done)]() mutable {
    auto* opener = app.plugin<platform::OpenerPlugin>();
    if (!opener) return done(platform::Error{"no opener"});
    opener->open_url_reporting(uri, std::move(done));
  });
}

// Judges by the keyring alone and carries no user; ox_account_status fetches the profile when it
// finds that gap.
AccountStatus stored_status(const Account& acct) {
  return status_of(load_token(acct) ? "signed_in" : "signed_out");
}

}  // namespace

platform::Error sign_in_off() { return {"off", "this build has no sign-in"}; }

// The result goes into a query string unescaped, so everything else is dropped: "AB12-CD&x=1"
// becomes "AB12-CDx1".
std::string device_page_code(const std::string& code) {
  std::string out;
  for (char c : code)
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-') out += c;
  return out;
}

std::string device_page_url(const std::string& base_url, const std::string& code) {
  return base_url + "/device?code=" + device_page_code(code);
}

void ox_account_sign_in(const IpcResponder& reply, App& app, std::shared_ptr<Account> acct) {
  if (!acct->enabled()) return reply.error(sign_in_off());
  const std::uint64_t attempt = acct->next_attempt();  // an older polling thread stops at its next wake-up
  // The work waits on the site and the keyring: it runs on the blocking pool.
  app.runtime().spawn_blocking([&app, acct, reply, attempt] {
    auto sent = request_device_code(http_agent(), acct->base_url(), acct->client_name());
    if (!sent) return reply.error(network_error(sent.error().message));
    const auto& response = sent.value();
    const auto body = read_json_body(response);
    const auto& data = member(body, "data");
    auto device_code = json_string(member(data, "device_code"));
    // Overtaken while the site answered (a cancel, a sign-out, a newer sign-in): the call gets
    // what the account is now, and nothing of this attempt is shown, opened or polled.
    const StatusAnswer answer_current = answer_to(reply);
    if (response.status != 200 || !device_code) {
      std::string message = json_string(member(body, "message")).value_or(kNoCode);
      push_for_attempt(*acct, app, attempt, signed_out(response.status == 429 ? "throttled" : "error", message),
                       [&reply, &message](const AccountStatus&) { reply.error(message); }, answer_current);
      return;
    }
    const std::uint64_t lifetime = std::min(json_integer(member(data, "expires_in")).value_or(600), kMaxLifetime);
    std::uint64_t pause = json_integer(member(data, "interval")).value_or(5);
    if (pause == 0) pause = 1;
    pause = std::min(pause, kMaxLifetime);

    AccountStatus waiting = status_of("waiting");
    waiting.code = json_string(member(data, "user_code"));
    waiting.verification_uri = json_string(member(data, "verification_uri"));
    waiting.expires_at = now_unix_seconds() + lifetime;
    if (!push_for_attempt(*acct, app, attempt, waiting, answer_current, answer_current)) return;

    if (auto complete = json_string(member(data, "verification_uri_complete"));
        complete && lies_on_site(*complete, acct->base_url()))
      open_in_browser(app, *complete, [](platform::Status) {});  // a failure is ignored

    PollInputs in{*device_code, attempt, pause, lifetime};
    // No thread: the code stays shown until it runs out or the person asks again.
    (void)platform::spawn_detached("sign-in-poll", platform::kDefaultStack,
                                   [&app, acct, in = std::move(in)] { poll_device_token(app, acct, in); });
  });
}

void poll_device_token(App& app, std::shared_ptr<Account> acct, PollInputs in) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::min(in.lifetime, kMaxLifetime));
  platform::http::Client& client = http_agent();
  std::uint64_t pause = in.pause;
  auto fail = [&](const char* reason, std::string message) {
    fail_sign_in(*acct, app, in.attempt, reason, std::move(message));
  };
  while (true) {
    std::this_thread::sleep_for(std::chrono::seconds(pause));
    if (!acct->is_current_attempt(in.attempt)) return;
    if (std::chrono::steady_clock::now() > deadline) return fail("expired", kExpired);
    auto sent = request_device_token(client, acct->base_url(), in.device_code);
    if (!sent) continue;  // tried again after the same pause
    const auto& response = sent.value();
    const auto body = read_json_body(response);
    if (!acct->is_current_attempt(in.attempt)) return;  // dropped, even a token
    if (response.status == 200) {
      auto token = json_string(member(member(body, "data"), "access_token"));
      if (!token) return fail("error", kNoToken);
      std::string store_error;
      if (auto entry = keyring_entry(*acct); !entry)
        store_error = "no credential store";
      else if (auto stored = store_token(*entry, *token); !stored)
        store_error = stored.error().message;
      if (!store_error.empty()) {
        (void)remote_logout(acct->base_url(), *token);
        return fail("error", "This computer's credential store refused the sign-in (" + store_error + ").");
      }
      AccountStatus done = status_of("signed_in");
      if (auto user = fetch_profile(acct->base_url(), *token)) done.user = std::move(user).value();
      // The token is stored now, whoever took over meanwhile: the status says so.
      return push_account_status(*acct, app, std::move(done));
    }
    const auto code = answer_code(body);
    if (code == "authorization_pending") continue;
    if (code == "slow_down") {
      pause = std::min(slow_down_pause(pause, body), kMaxLifetime);
      continue;
    }
    if (code == "access_denied") return fail("denied", kDenied);
    if (code == "expired_token") return fail("expired", kExpired);
    if (response.status == 429) {
      pause = std::min(pause + 5, kMaxLifetime);
      continue;
    }
    return fail("error", json_string(member(body, "message")).value_or(kFailed));
  }
}

void ox_account_cancel(const IpcResponder& reply, App& app, std::shared_ptr<Account> acct) {
  if (!acct->enabled()) return answer(reply, acct->status_snapshot());
  const std::uint64_t attempt = acct->next_attempt();
  app.runtime().spawn_blocking([&app, acct, reply, attempt] {
    const StatusAnswer answered = answer_to(reply);
    push_for_attempt(*acct, app, attempt, stored_status(*acct), answered, answered);
  });
}

void ox_account_sign_out(const IpcResponder& reply, App& app, std::shared_ptr<Account> acct) {
  if (!acct->enabled()) return answer(reply, acct->status_snapshot());
  const std::uint64_t attempt = acct->next_attempt();
  app.runtime().spawn_blocking([&app, acct, reply, attempt] {
    bool told = true;
    if (auto token = load_token(*acct)) told = remote_logout(acct->base_url(), *token);
    delete_token(*acct);
    AccountStatus s = signed_out();
    if (!told)
      s.message = "Signed out on this computer. The website could not be reached: the sign-in is also listed on " +
                  acct->host() + "/account/security, where you can remove it.";
    const StatusAnswer answered = answer_to(reply);
    push_for_attempt(*acct, app, attempt, std::move(s), answered, answered);
  });
}

void ox_account_status(const IpcResponder& reply, App& app, std::shared_ptr<Account> acct) {
  app.runtime().spawn_blocking([&app, acct, reply] {
    const StatusAnswer answered = answer_to(reply);
    AccountStatus s = acct->status_snapshot();
    if (s.state == "unknown") {
      AccountStatus known = s;
      known.state = load_token(*acct) ? "signed_in" : "signed_out";
      // Only "unknown" is resolved: a status pushed meanwhile (a sign-in that began) stands.
      s = acct->with_status([&](AccountStatus& current) {
        if (current == s) current = std::move(known);
        return current;
      });
    }
    if (s.state == "signed_in" && !s.user) {
      if (auto token = load_token(*acct)) {
        if (auto user = fetch_profile(acct->base_url(), *token)) {
          AccountStatus with_user = s;
          with_user.user = std::move(user).value();
          // The profile joins the status it was fetched for; one that changed meanwhile (a
          // sign-out during the fetch) is not brought back, and the call answers that one.
          push_if(*acct, app, [&s](const AccountStatus& current) { return current == s; }, std::move(with_user),
                  answered, answered);
          return;
        }
      }
    }
    // The keyring and a failed fetch can take long enough for a push to pass meanwhile; the
    // answer then is that newer status, never an older one than the page has already heard.
    acct->with_status([&](const AccountStatus& current) { answered(current); });
  });
}

void ox_account_open_device(const IpcResponder& reply, App& app, Account& acct) {
  if (!acct.enabled()) return reply.error(sign_in_off());
  const AccountStatus s = acct.status_snapshot();
  if (s.state != "waiting" || !s.code) return reply.error("no code is waiting");
  open_in_browser(app, device_page_url(acct.base_url(), *s.code), [reply](platform::Status opened) {
    if (opened)
      reply.json(nullptr);
    else
      reply.error(opened.error());
  });
}

}  // namespace account
