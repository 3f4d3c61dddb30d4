/*
 * Turns a caught exception into a short fixed name by trying one error type after another, so that
 * tests can compare failures as plain text; the first type that matches decides the name.
 */
#include "controller_fixture.h"

#include "messaging/errors.h"
#include "webview/src/event_decoder.h"

namespace webview_testing {

std::string errorKind(const std::exception_ptr& error) {
  using testing_support::errorAs;
  if (!error) return "none";
  if (errorAs<messaging::PlatformException>(error)) return "PlatformException";
  if (errorAs<messaging::MissingHandlerException>(error)) return "MissingHandlerException";
  if (errorAs<messaging::NotInitializedError>(error)) return "NotInitializedError";
  if (errorAs<messaging::TypeError>(error)) return "TypeError";
  if (errorAs<messaging::RangeError>(error)) return "RangeError";
  if (errorAs<messaging::NullValueError>(error)) return "NullValueError";
  if (errorAs<webview::JsonFormatError>(error)) return "JsonFormatError";
  // An unlisted type carries its description, so a failed comparison shows what was thrown.
  return "other: " + async::describe(error);
}

}  // namespace webview_testing
