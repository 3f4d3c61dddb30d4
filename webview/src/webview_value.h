#pragma once

#include <memory>
#include <optional>

namespace webview {

// The controller's state as seen by its listeners. Immutable; values compare by identity
// (pointer), so every assignment of a fresh value counts as a change.
class WebviewValue {
 public:
  explicit WebviewValue(bool initialized = false) : initialized_(initialized) {}
  bool initialized() const { return initialized_; }
  std::shared_ptr<const WebviewValue> copyWith(std::optional<bool> initialized = {}) const {
    return std::make_shared<const WebviewValue>(initialized.value_or(initialized_));
  }

 private:
  bool initialized_;
};

using WebviewValuePtr = std::shared_ptr<const WebviewValue>;

// A notification that the web view's navigation history changed. Carries nothing.
struct HistoryChanged {};

// The user asked for the page menu and the page left it to the app. Carries nothing.
struct ContextMenuRequested {};

}  // namespace webview
