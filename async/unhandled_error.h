#pragma once

#include <exception>
#include <functional>
#include <string>

namespace async {

// Where asynchronous errors that nobody handles go: a failed future that nobody awaited, an
// error event on a stream without an error handler. The default sink prints one line to
// stderr. Errors never end the process.
using UnhandledErrorSink = std::function<void(std::exception_ptr error)>;

// Installs a sink (an empty one restores the default) and returns the previous one.
UnhandledErrorSink setUnhandledErrorSink(UnhandledErrorSink sink);
void reportUnhandledError(std::exception_ptr error) noexcept;

// "<type-ish>: <what()>" for an exception pointer, for messages and logs.
std::string describe(std::exception_ptr error);

}  // namespace async
