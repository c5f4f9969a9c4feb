#pragma once
// The edge between C and C++: GLib sources, GTK and WebKit signal handlers, scheme callbacks and
// thread entry points are called from C, which cannot carry an exception (it would end the
// process). Each such entry runs its body through guarded(), which stops every exception there,
// reports it on standard error and lets the process go on.
#include <utility>

namespace platform {

// Writes "<where>: <what the exception says>" to standard error; call it inside a catch block.
void report_current_exception(const char* where) noexcept;

// Runs fn; true when it returned, false when it threw (the exception is reported).
template <class F>
bool guarded(const char* where, F&& fn) noexcept {
  try {
    std::forward<F>(fn)();
    return true;
  } catch (...) {
    report_current_exception(where);
    return false;
  }
}

// Runs fn and gives its value, or fallback when it threw (the exception is reported).
template <class R, class F>
R guarded_or(const char* where, R fallback, F&& fn) noexcept {
  try {
    return std::forward<F>(fn)();
  } catch (...) {
    report_current_exception(where);
    return fallback;
  }
}

}  // namespace platform
