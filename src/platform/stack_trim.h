#pragma once
// Giving back the stack pages a thread touched earlier and no longer uses.
#include <chrono>

namespace platform {

// How long a thread waits for what it is waiting on before it gives back its unused stack: most
// waits end sooner, and they should not pay for the call.
inline constexpr std::chrono::milliseconds kWaitBeforeStackRelease{2};

// Returns to the system the pages of the calling thread's stack below the current frame, so
// that a thread about to wait for long does not keep what its deeper calls once touched. Those
// pages are dead (below the stack pointer) and come back zeroed when next used. Only for
// threads made with pthreads, not the main thread; a failure changes nothing.
void release_unused_stack();

}  // namespace platform
