#include "control/relay.h"

#include "control/rules.h"
#include "platform/app.h"
#include "platform/args.h"
#include "platform/push.h"

namespace control {
namespace {

void forget(Control& ctl, std::uint64_t id) {
  std::map<std::uint64_t, std::promise<HubAnswer>>::node_type gone;
  std::lock_guard lock(ctl.pending_mutex);
  gone = ctl.pending.extract(id);
}

}  // namespace

nlohmann::json not_listening_answer() { return rpc_error(nullptr, -32603, "Loftra's hub is not listening"); }

RelayOutcome relay_to_hub(platform::App& app, const nlohmann::json& message, const std::string& session_key) {
  auto ctl = app.state<Control>();
  const std::uint64_t id = ctl->next_id.fetch_add(1) + 1;
  std::promise<HubAnswer> slot;
  auto answer = slot.get_future();
  {
    std::lock_guard lock(ctl->pending_mutex);
    ctl->pending.emplace(id, std::move(slot));
  }
  // The window is looked up on the main thread; when it is missing or the script fails there,
  // dropping the entry closes the slot and the wait below ends at once with no answer.
  platform::push_to_window(app, "main", relay_script(id, message, session_key), [ctl, id] { forget(*ctl, id); });
  const auto status = answer.wait_until(Clock::now() + kHubWait);
  forget(*ctl, id);
  if (status != std::future_status::ready) return {};
  try {
    HubAnswer got = answer.get();
    if (!got) return {RelayOutcome::Kind::Empty, nullptr};
    return {RelayOutcome::Kind::Value, std::move(*got)};
  } catch (const std::future_error&) {
    return {};  // the slot was closed without an answer
  }
}

void deliver_reply(Control& ctl, std::uint64_t id, HubAnswer answer) {
  std::map<std::uint64_t, std::promise<HubAnswer>>::node_type entry;
  {
    std::lock_guard lock(ctl.pending_mutex);
    entry = ctl.pending.extract(id);
  }
  if (entry) entry.mapped().set_value(std::move(answer));  // never blocks; a late wait just finds it
}

void ox_control_reply(platform::IpcCall& call) {
  namespace args = platform::args;
  auto id = args::required(call, "id", args::to_u64);
  if (!id) return call.responder.error(id.error());
  auto missing = args::optional(call, "missing", args::to_bool);
  if (!missing) return call.responder.error(missing.error());
  if (call.window_label != "main") return call.responder.error("not_allowed: only the hub");
  HubAnswer answer;
  if (missing.value().value_or(false)) {
    answer = not_listening_answer();
  } else if (auto found = args::find(call, "answer"); found.value && !found.value->is_null()) {
    answer = *found.value;
  }
  deliver_reply(*call.app->state<Control>(), id.value(), std::move(answer));
  call.responder.json(nullptr);
}

}  // namespace control
