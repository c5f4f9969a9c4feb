#include "account/commands.h"

#include <chrono>
#include <system_error>
#include <thread>

#include "account/account.h"
#include "account/keyring.h"
#include "account/site_client.h"
#include "platform/app.h"
#include "platform/main_thread.h"
#include "platform/opener.h"

namespace account {
namespace {

using platform::App;
using platform::IpcCall;
using platform::IpcResponder;

constexpr const char* kNoCode = "The website did not give a code. Try again in a minute.";
constexpr const char* kExpired = "The code ran out before it was approved. Ask for a new one.";
constexpr const char* kDenied = "The sign-in was turned down on the website.";
constexpr const char* kNoToken = "The website's answer had no token.";
constexpr const char* kFailed = "The sign-in did not work. Try again.";
// Far beyond any code's lifetime (the site speaks of minutes), and still safe to add to a clock.
constexpr std::uint64_t kMaxLifetime = 10ull * 365 * 24 * 3600;

void answer(const IpcResponder& reply, const AccountStatus& status) { reply.json_text(account_status_json(status)); }

// Hands the command's work to the blocking pool: it waits on the site and the keyring.
template <class Work>
void run_blocking(IpcCall& call, Work work) {
  App& app = *call.app;
  app.runtime().spawn_blocking([&app, acct = app.state<Account>(), reply = call.responder, work = std::move(work)] {
    work(app, acct, reply);
  });
}

std::uint64_t now_unix_seconds() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  return since.count() < 0 ? 0 : static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

void open_in_browser(App& app, std::string uri, std::function<void(platform::Status)> done) {
  platform::run_or_post([&app, uri = std::move(uri), done = std::move(done)]() mutable {
    auto* opener = app.plugin<platform::OpenerPlugin>();
    if (!opener) return done(platform::Error{"no opener"});
    opener->open_url_reporting(uri, std::move(done));
  });
}

AccountStatus stored_status(const Account& acct) {
  return status_of(load_token(acct) ? "signed_in" : "signed_out");
}

}  // namespace

std::string device_page_code(const std::string& code) {
  std::string out;
  for (char c : code)
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-') out += c;
  return out;
}

std::string device_page_url(const std::string& base_url, const std::string& code) {
  return base_url + "/device?code=" + device_page_code(code);
}

void ox_account_sign_in(IpcCall& call) {
  auto acct = call.app->state<Account>();
  if (!acct->enabled()) return call.responder.error(kOffText);
  const std::uint64_t attempt = acct->next_attempt();  // an older polling thread stops at its next wake-up
  run_blocking(call, [attempt](App& app, std::shared_ptr<Account> acct, const IpcResponder& reply) {
    auto client = http_agent();
    auto sent = request_device_code(*client, acct->base_url(), acct->client_name());
    if (!sent) return reply.error(network_error(sent.error()));
    const auto& response = sent.value();
    const auto body = read_json_body(response);
    const auto& data = member(body, "data");
    auto device_code = json_string(member(data, "device_code"));
    if (response.status != 200 || !device_code) {
      std::string message = json_string(member(body, "message")).value_or(kNoCode);
      fail_sign_in(*acct, app, response.status == 429 ? "throttled" : "error", message);
      return reply.error(message);
    }
    const std::uint64_t lifetime = std::min(json_integer(member(data, "expires_in")).value_or(600), kMaxLifetime);
    std::uint64_t pause = json_integer(member(data, "interval")).value_or(5);
    if (pause == 0) pause = 1;
    pause = std::min(pause, kMaxLifetime);

    AccountStatus waiting = status_of("waiting");
    waiting.code = json_string(member(data, "user_code"));
    waiting.verification_uri = json_string(member(data, "verification_uri"));
    waiting.expires_at = now_unix_seconds() + lifetime;
    push_account_status(*acct, app, waiting);

    if (auto complete = json_string(member(data, "verification_uri_complete"));
        complete && lies_on_site(*complete, acct->base_url()))
      open_in_browser(app, *complete, [](platform::Status) {});  // a failure is ignored

    PollInputs in{*device_code, attempt, pause, lifetime};
    try {
      std::thread([&app, acct, in = std::move(in)]() mutable { poll_device_token(app, acct, std::move(in)); }).detach();
    } catch (const std::system_error&) {
      // No thread: the code stays shown until it runs out or the person asks again.
    }
    answer(reply, waiting);
  });
}

void poll_device_token(App& app, std::shared_ptr<Account> acct, PollInputs in) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::min(in.lifetime, kMaxLifetime));
  auto client = http_agent();
  std::uint64_t pause = in.pause;
  while (true) {
    std::this_thread::sleep_for(std::chrono::seconds(pause));
    if (!acct->is_current_attempt(in.attempt)) return;
    if (std::chrono::steady_clock::now() > deadline) return fail_sign_in(*acct, app, "expired", kExpired);
    auto sent = request_device_token(*client, acct->base_url(), in.device_code);
    if (!sent) continue;  // tried again after the same pause
    const auto& response = sent.value();
    const auto body = read_json_body(response);
    if (!acct->is_current_attempt(in.attempt)) return;  // dropped, even a token
    if (response.status == 200) {
      auto token = json_string(member(member(body, "data"), "access_token"));
      if (!token) return fail_sign_in(*acct, app, "error", kNoToken);
      std::string store_error;
      if (auto entry = keyring_entry(*acct); !entry)
        store_error = "no credential store";
      else if (auto stored = store_token(*entry, *token); !stored)
        store_error = stored.error();
      if (!store_error.empty()) {
        (void)remote_logout(acct->base_url(), *token);
        return fail_sign_in(*acct, app, "error",
                            "This computer's credential store refused the sign-in (" + store_error + ").");
      }
      AccountStatus done = status_of("signed_in");
      if (auto user = fetch_profile(acct->base_url(), *token)) done.user = std::move(user).value();
      return push_account_status(*acct, app, std::move(done));
    }
    const auto code = answer_code(body);
    if (code == "authorization_pending") continue;
    if (code == "slow_down") {
      pause = std::min(slow_down_pause(pause, body), kMaxLifetime);
      continue;
    }
    if (code == "access_denied") return fail_sign_in(*acct, app, "denied", kDenied);
    if (code == "expired_token") return fail_sign_in(*acct, app, "expired", kExpired);
    if (response.status == 429) {
      pause = std::min(pause + 5, kMaxLifetime);
      continue;
    }
    return fail_sign_in(*acct, app, "error", json_string(member(body, "message")).value_or(kFailed));
  }
}

void ox_account_cancel(IpcCall& call) {
  auto acct = call.app->state<Account>();
  if (!acct->enabled()) return answer(call.responder, acct->status_snapshot());
  acct->next_attempt();
  run_blocking(call, [](App& app, std::shared_ptr<Account> acct, const IpcResponder& reply) {
    AccountStatus s = stored_status(*acct);
    push_account_status(*acct, app, s);
    answer(reply, s);
  });
}

void ox_account_sign_out(IpcCall& call) {
  auto acct = call.app->state<Account>();
  if (!acct->enabled()) return answer(call.responder, acct->status_snapshot());
  acct->next_attempt();
  run_blocking(call, [](App& app, std::shared_ptr<Account> acct, const IpcResponder& reply) {
    bool told = true;
    if (auto token = load_token(*acct)) told = remote_logout(acct->base_url(), *token);
    delete_token(*acct);
    AccountStatus s = signed_out();
    if (!told)
      s.message = "Signed out on this computer. The website could not be reached: the sign-in is also listed on " +
                  acct->host() + "/account/security, where you can remove it.";
    push_account_status(*acct, app, s);
    answer(reply, s);
  });
}

void ox_account_status(IpcCall& call) {
  run_blocking(call, [](App& app, std::shared_ptr<Account> acct, const IpcResponder& reply) {
    AccountStatus s = acct->status_snapshot();
    if (s.state == "unknown") {
      s.state = load_token(*acct) ? "signed_in" : "signed_out";
      acct->store_status(s);
    }
    if (s.state == "signed_in" && !s.user) {
      if (auto token = load_token(*acct)) {
        if (auto user = fetch_profile(acct->base_url(), *token)) {
          s.user = std::move(user).value();
          push_account_status(*acct, app, s);
        }
      }
    }
    answer(reply, s);
  });
}

void ox_account_open_device(IpcCall& call) {
  auto acct = call.app->state<Account>();
  if (!acct->enabled()) return call.responder.error(kOffText);
  const AccountStatus s = acct->status_snapshot();
  if (s.state != "waiting" || !s.code) return call.responder.error("no code is waiting");
  open_in_browser(*call.app, device_page_url(acct->base_url(), *s.code),
                  [reply = call.responder](platform::Status opened) {
                    if (opened)
                      reply.json(nullptr);
                    else
                      reply.error(opened.error());
                  });
}

}  // namespace account
