#include "control/answers.h"

#include "platform/stack_trim.h"

namespace control {

std::future<HubAnswer> AwaitedAnswers::enter(std::uint64_t id) {
  std::promise<HubAnswer> slot;
  auto answer = slot.get_future();
  std::lock_guard lock(mutex_);
  entries_.emplace(id, std::move(slot));
  return answer;
}

bool AwaitedAnswers::forget(std::uint64_t id) {
  std::map<std::uint64_t, std::promise<HubAnswer>>::node_type gone;  // closed outside the lock
  std::lock_guard lock(mutex_);
  gone = entries_.extract(id);
  return !gone.empty();
}

bool AwaitedAnswers::deliver(std::uint64_t id, HubAnswer answer) {
  // Taken and answered in one step: a relay that finds its entry gone knows its answer is there.
  std::lock_guard lock(mutex_);
  auto entry = entries_.find(id);
  if (entry == entries_.end()) return false;
  entry->second.set_value(std::move(answer));  // never blocks: it only wakes the relay
  entries_.erase(entry);
  return true;
}

std::optional<HubAnswer> AwaitedAnswers::wait(std::uint64_t id, std::future<HubAnswer>& answer,
                                              std::chrono::steady_clock::time_point deadline) {
  // A relay that waits longer than a moment gives back the stack its parsing touched: a
  // thousand of them may wait at once on a slow hub page.
  if (answer.wait_for(platform::kWaitBeforeStackRelease) != std::future_status::ready) platform::release_unused_stack();
  // Still there at the deadline: no reply came in time. Gone: a reply took it (its answer is set)
  // or it was forgotten (the slot is closed); either way the future is ready now.
  if (answer.wait_until(deadline) != std::future_status::ready && forget(id)) return std::nullopt;
  try {
    return answer.get();
  } catch (const std::future_error&) {
    return std::nullopt;  // forgotten: the slot was closed without an answer
  }
}

std::size_t AwaitedAnswers::size() {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace control
