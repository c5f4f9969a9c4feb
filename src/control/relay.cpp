#include "control/relay.h"

#include "control/rules.h"
#include "platform/app.h"
#include "platform/main_thread.h"
#include "platform/push.h"

namespace control {

nlohmann::json not_listening_answer() { return rpc_error(nullptr, -32603, "Loftra's hub is not listening"); }

namespace {

// Hands the relays waiting in the outbox to the hub page, on the main thread. Every relay
// that was handed over before the main loop came to this goes in the same evaluation: each
// relay's script in turn, in the order they came. When the window is missing or the script
// fails there, every one of them is forgotten, which ends its wait at once with no answer
// (a reply that came meanwhile has taken its entry already).
void send_relays(platform::App& app, const std::shared_ptr<Control>& ctl) {
  std::vector<std::uint64_t> ids;
  std::string script;
  {
    std::lock_guard lock(ctl->outbox.mutex);
    ids.swap(ctl->outbox.ids);
    script.swap(ctl->outbox.script);
  }
  platform::push_to_window(app, "main", std::move(script), [ctl, ids = std::move(ids)] {
    for (std::uint64_t id : ids) ctl->pending.forget(id);
  });
}

}  // namespace

RelayOutcome relay_to_hub(platform::App& app, nlohmann::json message, const std::string& session_key) {
  auto ctl = app.state<Control>();
  const std::uint64_t id = ctl->next_id.fetch_add(1) + 1;
  auto answer = ctl->pending.enter(id);
  std::string script = relay_script(id, message, session_key);
  message = nullptr;
  bool first;
  {
    std::lock_guard lock(ctl->outbox.mutex);
    first = ctl->outbox.ids.empty();
    ctl->outbox.ids.push_back(id);
    if (!first) ctl->outbox.script.push_back(';');
    ctl->outbox.script.append(script);
  }
  script = std::string();
  // One main-loop task takes everything handed over until it runs.
  if (first) platform::run_or_post([&app, ctl] { send_relays(app, ctl); });
  std::optional<HubAnswer> got = ctl->pending.wait(id, answer, Clock::now() + kHubWait);
  if (!got) return {};
  if (!*got) return {RelayOutcome::Kind::Empty, nullptr};
  return {RelayOutcome::Kind::Value, std::move(**got)};
}

void ox_control_reply(const platform::IpcResponder& reply, platform::Arg<"id", std::uint64_t> id,
                      platform::Arg<"missing", std::optional<bool>> missing,
                      platform::Arg<"answer", std::optional<nlohmann::json>> answer, platform::Caller caller,
                      Control& ctl) {
  if (caller.label != "main") return reply.error("not_allowed: only the hub");
  if (missing->value_or(false)) *answer = not_listening_answer();
  ctl.pending.deliver(*id, std::move(*answer));
  reply.json(nullptr);
}

}  // namespace control
