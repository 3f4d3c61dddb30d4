/*
 * Holds one process-wide sink behind a mutex and passes reported errors to it, falling back to
 * stderr when it is empty or throws.
 */
#include "async/unhandled_error.h"

#include <cstdio>
#include <mutex>
#include <typeinfo>

namespace async {

namespace {
std::mutex sinkMutex;
UnhandledErrorSink installedSink;

void printToStderr(std::exception_ptr error) {
  std::fprintf(stderr, "Unhandled asynchronous error: %s\n", describe(error).c_str());
  std::fflush(stderr);
}
}  // namespace

UnhandledErrorSink setUnhandledErrorSink(UnhandledErrorSink sink) {
  std::lock_guard lock(sinkMutex);
  std::swap(installedSink, sink);
  return sink;
}

void reportUnhandledError(std::exception_ptr error) noexcept {
  UnhandledErrorSink sink;
  {
    std::lock_guard lock(sinkMutex);
    // Copied so the sink runs without the mutex held: one that reports an error or installs
    // another sink would otherwise deadlock.
    sink = installedSink;
  }
  try {
    if (sink) {
      sink(error);
    } else {
      printToStderr(error);
    }
  } catch (...) {
    // A failing sink must not take the process down.
    printToStderr(error);
  }
}

std::string describe(std::exception_ptr error) {
  // Rethrowing a null pointer is undefined behaviour, so null is answered first.
  if (!error) return "(no error)";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

}  // namespace async
