#pragma once

#include <memory>
#include <utility>

namespace base {

// Callbacks bound to a scope do nothing once the scope is closed or destroyed, so a task posted
// for an object never reaches it after it is gone, with no liveness check written by hand.
// Single-threaded: the scope is closed, destroyed and its callbacks run on the owner's runner
// (a callback may outlive the scope and be released anywhere). Callbacks bound after close()
// do nothing either.
class CancellationScope {
 public:
  CancellationScope() = default;
  ~CancellationScope() { close(); }
  CancellationScope(const CancellationScope&) = delete;
  CancellationScope& operator=(const CancellationScope&) = delete;

  // A callback taking what `callback` takes, returning nothing.
  template <typename Callback>
  auto bind(Callback callback) const {
    return [open = open_, callback = std::move(callback)](auto&&... args) mutable {
      if (*open) callback(std::forward<decltype(args)>(args)...);
    };
  }

  void close() {
    if (*open_) *open_ = false;  // a closed scope is only read, wherever it is released
  }
  bool isClosed() const { return !*open_; }

 private:
  std::shared_ptr<bool> open_ = std::make_shared<bool>(true);
};

}  // namespace base
