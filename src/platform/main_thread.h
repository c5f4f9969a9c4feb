#pragma once
// Handing work to the GTK main loop from any thread.
#include <functional>

namespace platform {

// Runs fn on the main thread: at once when called there, otherwise from the main loop soon.
void run_on_main(std::function<void()> fn);
// Always queues fn behind what the main loop already has to do.
void post_to_main(std::function<void()> fn);
// Like run_on_main, for handing an answer to WebKit (short work): from another thread it joins
// the answers already waiting for the main loop, and one main-loop turn runs them all in order,
// so a burst of answers from many threads costs one wake-up rather than one each.
void answer_on_main(std::function<void()> fn);
bool on_main_thread();
// Records the calling thread as the main thread; called once at start.
void mark_main_thread();

}  // namespace platform
