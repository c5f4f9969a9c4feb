#pragma once
// The names by which the shell, its windows and its pages know each other. The page-side ones
// are written in the bridge script (assets/bridge.js) as well.
namespace config {

// The label of the main window: the hub in suite mode.
inline constexpr const char* kMainLabel = "main";
// The label of the sign-in window.
inline constexpr const char* kAccountLabel = "account";

// The page-side invoke function, a member of window.
inline constexpr const char* kInvokeName = "__oxInvoke";
// The page-side flags the bridge reads (whether sign-in and the suite are on), a member of window.
inline constexpr const char* kShellFlagsName = "__oxShellFlags";

// The page hooks the shell calls, window.HOOK(value), when the page has defined them.
inline constexpr const char* kOpenHook = "__oxDesktopOpen";        // files the program was started with
inline constexpr const char* kAccountHook = "__oxDesktopAccount";  // the account status
inline constexpr const char* kWindowsHook = "__oxDesktopWindows";  // the suite's windows opened, closed, focused
inline constexpr const char* kControlHook = "__oxDesktopControl";  // a control message for the hub

}  // namespace config
