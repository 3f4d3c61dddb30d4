#pragma once

// One error type for the host's lower layers, and a value-or-error result: a small equivalent
// of std::expected, which GCC 12 lacks in C++20 mode.

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

// Xlib defines Status as a macro; where it is in sight, write Result<void> instead.
#pragma push_macro("Status")
#undef Status

namespace base {

enum class ErrorCode {
  kInvalidArgument,  // the caller's input was refused
  kClosed,           // the peer (browser, connection, session, X server) is gone
  kTimeout,          // no answer before the deadline
  kRefused,          // the peer answered with an error, e.g. a DevTools error reply
  kSystem,           // the operating system refused: launching, files, X
};

struct Error {
  Error() = default;
  Error(ErrorCode code, std::string message, std::string method = {}, int protocolCode = 0)
      : code(code),
        message(std::move(message)),
        method(std::move(method)),
        protocolCode(protocolCode) {}

  ErrorCode code = ErrorCode::kSystem;
  std::string message;
  std::string method;    // the DevTools method or the operation that failed; may be empty
  int protocolCode = 0;  // the DevTools error code of an error reply

  // "method: message", or the message alone when no method is known.
  std::string describe() const { return method.empty() ? message : method + ": " + message; }
};

// A value or the Error that stands in for it. Reading the side that is not there throws
// std::bad_variant_access (value) or std::bad_optional_access (Status::error): a programming
// error, not a failure to report.
template <class T>
class [[nodiscard]] Result {
 public:
  template <class U = T>
  requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::remove_cvref_t<U>, Error> &&
           !std::is_same_v<std::remove_cvref_t<U>, Result>) Result(U&& value)
      : state_(std::in_place_index<0>, std::forward<U>(value)) {}
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, Error> state_;
};

// Success or an Error.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)) {}
  static Result success() { return {}; }

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  const Error& error() const { return error_.value(); }

 private:
  std::optional<Error> error_;
};

using Status = Result<void>;

}  // namespace base

#pragma pop_macro("Status")
