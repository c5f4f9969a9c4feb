#pragma once
// What the parameters of a page command can name besides the call's answer, the application and
// the shared states (platform/bind.h binds them).
#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// An argument's name as a template argument: Arg<"path", std::string>.
template <std::size_t N>
struct ArgName {
  char text[N] = {};
  constexpr ArgName(const char (&name)[N]) {
    for (std::size_t i = 0; i < N; ++i) text[i] = name[i];
  }
  constexpr std::string_view view() const { return {text, N - 1}; }
};

template <ArgName Name, class T>
struct Arg {
  static constexpr std::string_view name = Name.view();
  T value;
  const T& operator*() const { return value; }
  T& operator*() { return value; }
  const T* operator->() const { return &value; }
};

// The window that made the call, by its label.
struct Caller {
  const std::string& label;
};

}  // namespace platform
