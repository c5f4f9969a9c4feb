#pragma once
// Page commands bound by their own signature. A command is a plain function, and each of its
// parameters says what it takes from the call:
//   const IpcResponder&     the call's one answer
//   App&                    the application
//   Caller                  the calling window
//   IpcCall&                the whole call, for a command that reads raw bytes or headers (one
//                           that moves it away takes nothing else from it)
//   Arg<"name", T>          the argument `name` read as T (args::read_as); Arg<"name",
//                           std::optional<T>> is none when it is absent or null
//   S& or std::shared_ptr<S>  the shared state S (App::state: a missing one ends the process)
// The arguments are read first, in the order of the parameters, with the readers of args.h; the
// first that fails answers the call with its text, and the command does not run.
#include <cstddef>
#include <memory>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include "platform/app.h"
#include "platform/args.h"
#include "platform/command.h"
#include "platform/ipc.h"

namespace platform {

namespace bind_detail {

template <class P>
struct IsArg : std::false_type {};
template <ArgName N, class T>
struct IsArg<Arg<N, T>> : std::true_type {};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsShared : std::false_type {};
template <class T>
struct IsShared<std::shared_ptr<T>> : std::true_type {};

// The value of the argument A, as Result<T>.
template <class A>
auto read_arg(const IpcCall& call) {
  using T = decltype(A::value);
  if constexpr (IsOptional<T>::value)
    return args::optional(call, A::name, args::read_as<typename T::value_type>);
  else
    return args::required(call, A::name, args::read_as<T>);
}

// Where an argument waits between its reading and the command; other parameters need none.
template <class P>
using Slot =
    std::conditional_t<IsArg<std::remove_cvref_t<P>>::value, std::optional<std::remove_cvref_t<P>>, std::monostate>;

template <class P, class S>
decltype(auto) take(IpcCall& call, S& slot) {
  using D = std::remove_cvref_t<P>;
  if constexpr (IsArg<D>::value)
    return std::move(*slot);
  else if constexpr (std::is_same_v<D, IpcResponder>)
    return (call.responder);
  else if constexpr (std::is_same_v<D, IpcCall>)
    return (call);
  else if constexpr (std::is_same_v<D, App>)
    return (*call.app);
  else if constexpr (std::is_same_v<D, Caller>)
    return Caller{call.window_label};
  else if constexpr (IsShared<D>::value)
    return call.app->state<typename D::element_type>();
  else {
    static_assert(std::is_lvalue_reference_v<P>, "a shared state is taken by reference or by shared_ptr");
    return (*call.app->state<D>());
  }
}

template <class... P, std::size_t... I>
void run(void (*command)(P...), IpcCall& call, std::index_sequence<I...>) {
  std::tuple<Slot<P>...> slots;
  std::optional<Error> failure;
  const auto read = [&]<std::size_t J>() {
    using D = std::remove_cvref_t<std::tuple_element_t<J, std::tuple<P...>>>;
    if constexpr (IsArg<D>::value) {
      auto r = read_arg<D>(call);
      if (!r) {
        failure = r.error();
        return false;
      }
      std::get<J>(slots).emplace(D{std::move(r).value()});
    }
    return true;
  };
  if (!(read.template operator()<I>() && ...)) return call.responder.error(*failure);
  // Braces take the rest in the order of the parameters.
  std::tuple<P...> taken{take<P>(call, std::get<I>(slots))...};
  std::apply(command, std::move(taken));
}

}  // namespace bind_detail

// The command as the dispatcher runs it: bound<files::ox_read_file>.
template <auto command>
void bound(IpcCall& call) {
  [&]<class... P>(void (*f)(P...)) { bind_detail::run(f, call, std::index_sequence_for<P...>{}); }(command);
}

}  // namespace platform
