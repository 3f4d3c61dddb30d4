#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "messaging/value.h"

namespace messaging {

// The other side answered a method call with an error.
class PlatformException : public std::runtime_error {
 public:
  PlatformException(std::string code, std::optional<std::string> message = std::nullopt,
                    Value details = {});
  const std::string& code() const { return code_; }
  const std::optional<std::string>& message() const { return message_; }
  const Value& details() const { return details_; }

 private:
  std::string code_;
  std::optional<std::string> message_;
  Value details_;
};

// Nothing handles a method: no handler on the channel, or the handler does not know the method.
class MissingHandlerException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A field that only initialization sets was read before it was set. Names the field.
class NotInitializedError : public std::logic_error {
 public:
  explicit NotInitializedError(std::string field);
  const std::string& field() const { return field_; }

 private:
  std::string field_;
};

// A value of the wrong kind (null included) where a definite kind is required.
class TypeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An enumeration position outside the enumeration.
class RangeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A required reply was null.
class NullValueError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace messaging
