#include "control/relay.h"

#include "control/rules.h"
#include "platform/app.h"
#include "platform/args.h"
#include "platform/push.h"

namespace control {

nlohmann::json not_listening_answer() { return rpc_error(nullptr, -32603, "Loftra's hub is not listening"); }

RelayOutcome relay_to_hub(platform::App& app, const nlohmann::json& message, const std::string& session_key) {
  auto ctl = app.state<Control>();
  const std::uint64_t id = ctl->next_id.fetch_add(1) + 1;
  auto answer = ctl->pending.enter(id);
  // The window is looked up on the main thread; when it is missing or the script fails there,
  // forgetting the entry ends the wait below at once with no answer.
  platform::push_to_window(app, "main", relay_script(id, message, session_key), [ctl, id] { ctl->pending.forget(id); });
  std::optional<HubAnswer> got = ctl->pending.wait(id, answer, Clock::now() + kHubWait);
  if (!got) return {};
  if (!*got) return {RelayOutcome::Kind::Empty, nullptr};
  return {RelayOutcome::Kind::Value, std::move(**got)};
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
  call.app->state<Control>()->pending.deliver(id.value(), std::move(answer));
  call.responder.json(nullptr);
}

}  // namespace control
