#pragma once
// A value or an error: the one failure form that reaches a page.
#include <string>
#include <utility>
#include <variant>

namespace platform {

// A failure: a code by which the page tells failures apart (lower-case letters and "_", such as
// "not_found"; most failures have none) and the message for a person. The page gets
// "code: message", or the message alone (IpcResponder::error).
struct Error {
  std::string code;
  std::string message;

  explicit Error(std::string message_text) : message(std::move(message_text)) {}
  Error(std::string code_word, std::string message_text)
      : code(std::move(code_word)), message(std::move(message_text)) {}
  bool operator==(const Error&) const = default;
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}
  Result(Error error) : v_(std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  const T& value() const& { return std::get<0>(v_); }
  const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

// For operations that give nothing back but may fail.
using Status = Result<std::monostate>;
inline Status ok_status() { return Status(std::monostate{}); }

}  // namespace platform
