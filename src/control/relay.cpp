#include "control/relay.h"

#include "config/names.h"
#include "control/rules.h"
#include "platform/app.h"
#include "platform/main_thread.h"
#include "platform/push.h"
#include "windows/hub.h"

namespace control {

nlohmann::json not_listening_answer() { return rpc_error(nullptr, -32603, "Loftra's hub is not listening"); }

namespace {

// A batch takes more relays while its script stays below this.
constexpr std::size_t kBatchBytes = 1024 * 1024;

// Hands the first batch of the outbox to the hub page, on the main thread: every relay that
// joined it before the main loop came to this, in one evaluation, each relay's script in turn
// in the order they came. When the window is missing or the script fails there, every one of
// them is forgotten, which ends its wait at once with no answer (a reply that came meanwhile
// has taken its entry already).
void send_batch(platform::App& app, const std::shared_ptr<Control>& ctl) {
  RelayBatch batch;
  {
    std::lock_guard lock(ctl->outbox.mutex);
    batch = std::move(ctl->outbox.batches.front());
    ctl->outbox.batches.pop_front();
  }
  platform::push_to_window(app, config::kMainLabel, std::move(batch.script), [ctl, ids = std::move(batch.ids)] {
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
  bool new_batch;
  {
    std::lock_guard lock(ctl->outbox.mutex);
    auto& batches = ctl->outbox.batches;
    new_batch = batches.empty() || batches.back().script.size() + script.size() > kBatchBytes;
    if (new_batch) batches.emplace_back();
    RelayBatch& batch = batches.back();
    if (!batch.ids.empty()) batch.script.push_back(';');
    batch.ids.push_back(id);
    batch.script.append(script);
  }
  script = std::string();
  // Each batch has its task, which takes the relays that joined the batch until it runs.
  if (new_batch) platform::run_or_post([&app, ctl] { send_batch(app, ctl); });
  std::optional<HubAnswer> got = ctl->pending.wait(id, answer, Clock::now() + kHubWait);
  if (!got) return {};
  if (!*got) return {RelayOutcome::Kind::Empty, nullptr};
  return {RelayOutcome::Kind::Value, std::move(**got)};
}

void ox_control_reply(const platform::IpcResponder& reply, platform::Arg<"id", std::uint64_t> id,
                      platform::Arg<"missing", std::optional<bool>> missing,
                      platform::Arg<"answer", std::optional<nlohmann::json>> answer, platform::Caller caller,
                      Control& ctl) {
  if (caller.label != config::kMainLabel) return reply.error(windows::hub_only());
  if (missing->value_or(false)) *answer = not_listening_answer();
  ctl.pending.deliver(*id, std::move(*answer));
  reply.json(nullptr);
}

}  // namespace control
