#pragma once
// The shell calling its pages back: a script (a guarded hook call) evaluated in one window or
// in every window. Callable from any thread; the script runs on the main thread, and a window
// that is gone by then is skipped.
#include <functional>
#include <string>
#include <string_view>

namespace platform {

class App;

// The guarded call of a page hook: "window.HOOK&&window.HOOK(ARGS)". ARGS is script text.
std::string hook_call(std::string_view hook, std::string_view args);

// Given failed, calls it on the main thread when the window is missing or the script could not
// be evaluated there (it threw, or the page went away).
void push_to_window(App& app, std::string label, std::string script, std::function<void()> failed = {});
void push_to_all(App& app, std::string script);

}  // namespace platform
