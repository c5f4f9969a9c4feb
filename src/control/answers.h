#pragma once
// The answers awaited from the hub page: one entry per relay still waiting, from the moment its
// id is entered until the relay gives up or a reply takes it.
#include <chrono>
#include <cstdint>
#include <future>
#include <map>
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

namespace control {

// What a hub reply hands over: a JSON value, or empty when the hub answered null.
using HubAnswer = std::optional<nlohmann::json>;

class AwaitedAnswers {
 public:
  // Enters a new id; the relay then waits for its answer with `wait`.
  std::future<HubAnswer> enter(std::uint64_t id);
  // Removes the entry without an answer: its wait ends at once with none. False when it was gone
  // already (answered or forgotten).
  bool forget(std::uint64_t id);
  // Hands the answer to the relay waiting for id; false when none waits for it (unknown, late
  // or already answered), and the answer is dropped.
  bool deliver(std::uint64_t id, HubAnswer answer);
  // Waits for the answer until the deadline and removes the entry; none when the time ran out
  // or the entry was forgotten. An answer that `deliver` took is always given.
  std::optional<HubAnswer> wait(std::uint64_t id, std::future<HubAnswer>& answer,
                                std::chrono::steady_clock::time_point deadline);
  std::size_t size();

 private:
  std::mutex mutex_;
  std::map<std::uint64_t, std::promise<HubAnswer>> entries_;
};

}  // namespace control
