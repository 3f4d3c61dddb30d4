/*
 * Builds the texts that what() returns for two of the exception types, whose parts also stay
 * readable one by one.
 */
#include "messaging/errors.h"

namespace messaging {

namespace {

std::string describePlatformException(const std::string& code,
                                      const std::optional<std::string>& message,
                                      const Value& details) {
  return "PlatformException(" + code + ", " + message.value_or("null") + ", " + details.toString() +
         ")";
}

}  // namespace

// The base class is initialized before the members, so the text is built while code, message and
// details are still intact. A missing message prints as null.
PlatformException::PlatformException(std::string code, std::optional<std::string> message,
                                     Value details)
    : std::runtime_error(describePlatformException(code, message, details)),
      code_(std::move(code)),
      message_(std::move(message)),
      details_(std::move(details)) {}

NotInitializedError::NotInitializedError(std::string field)
    : std::logic_error("Field '" + field + "' has not been initialized."),
      field_(std::move(field)) {}

}  // namespace messaging
