#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "async/unhandled_error.h"

namespace testing_support {

// Processes UI-thread events until `done` returns true or the timeout passes; returns done().
bool runUntil(const std::function<bool()>& done,
              std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Processes events until the queue has stayed empty for a few rounds (posted tasks that post
// tasks included).
void drainEvents();

// Collects unhandled asynchronous errors for the life of the object.
class UnhandledErrors {
 public:
  UnhandledErrors();
  ~UnhandledErrors();
  UnhandledErrors(const UnhandledErrors&) = delete;
  UnhandledErrors& operator=(const UnhandledErrors&) = delete;

  const std::vector<std::exception_ptr>& errors() const { return errors_; }
  std::vector<std::string> messages() const;
  std::size_t count() const { return errors_.size(); }
  void clear() { errors_.clear(); }

 private:
  std::vector<std::exception_ptr> errors_;
  async::UnhandledErrorSink previous_;
};

// The error inside an exception_ptr as type E, or nullptr.
template <class E>
const E* errorAs(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const E& e) {
    static thread_local std::exception_ptr keep;
    keep = error;
    return &e;
  } catch (...) {
    return nullptr;
  }
}

}  // namespace testing_support
