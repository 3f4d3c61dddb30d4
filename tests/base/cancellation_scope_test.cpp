/*
 * Tests that callbacks bound to a cancellation scope do their work while the scope is open and
 * turn into harmless no-ops once it is closed or destroyed.
 */
#include "base/cancellation_scope.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

namespace base {
namespace {

TEST(CancellationScope, BoundCallbacksRunOnlyWhileTheScopeIsOpen) {
  struct Case {
    const char* name;
    // Takes the optional itself so that a case can destroy the scope with reset(), not just close
    // it.
    std::function<void(std::optional<CancellationScope>& scope)> afterBinding;
    bool runs;
  };
  const Case cases[] = {
      {"open", [](auto&) {}, true},
      {"closed", [](auto& scope) { scope->close(); }, false},
      {"destroyed", [](auto& scope) { scope.reset(); }, false},
  };
  for (const Case& c : cases) {
    std::optional<CancellationScope> scope{std::in_place};
    std::string received;
    // Kept outside the scope on purpose: in the "destroyed" case it is called after the scope is
    // gone, so it must not reach back into it.
    std::function<void(const std::string&)> callback =
        scope->bind([&](const std::string& text) { received = text; });
    c.afterBinding(scope);
    callback("called");
    EXPECT_EQ(received, c.runs ? "called" : "") << c.name;
  }
}

TEST(CancellationScope, BindsNothingLiveOnceClosed) {
  CancellationScope scope;
  scope.close();
  bool ran = false;
  // Binding to a closed scope still gives something callable, so callers need no check of their
  // own; the call simply does nothing.
  scope.bind([&] { ran = true; })();
  EXPECT_TRUE(scope.isClosed());
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace base
