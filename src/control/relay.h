#pragma once
// Every accepted control message goes to the hub page in the window `main`, whose answer comes
// back through `ox_control_reply`.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "control/control.h"
#include "platform/command.h"
#include "platform/ipc.h"

namespace platform {
class App;
}

namespace control {

// How long a relay waits for the hub page, on the monotonic clock.
inline constexpr std::chrono::seconds kHubWait(120);

struct RelayOutcome {
  enum class Kind { Value, Empty, None };
  Kind kind = Kind::None;
  nlohmann::json value;  // for Value
};

// Hands the message to the hub page and waits, on the calling (request) thread, for its answer:
// a value, empty (the page answered null), or none (no window `main`, the script failed, or the
// time ran out).
// The message is let go once it is written into the script, before the wait.
RelayOutcome relay_to_hub(platform::App& app, nlohmann::json message, const std::string& session_key);

// The not-listening answer: -32603 "Loftra's hub is not listening" with the id null.
nlohmann::json not_listening_answer();

// The hub page's answer to the message of id (null: no answer), or that it has no hub listening.
void ox_control_reply(const platform::IpcResponder& reply, platform::Arg<"id", std::uint64_t> id,
                      platform::Arg<"missing", std::optional<bool>> missing,
                      platform::Arg<"answer", std::optional<nlohmann::json>> answer, platform::Caller caller,
                      Control& ctl);

}  // namespace control
