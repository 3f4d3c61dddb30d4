#pragma once

// A controller talking to a scripted fake host through an in-process messenger whose both sides run
// on the UI thread's event loop.

#include <gtest/gtest.h>

#include <exception>
#include <string>

#include "async/event_loop.h"
#include "async/future.h"
#include "controller_test_access.h"
#include "event_loop_helpers.h"
#include "fake_webview_host.h"
#include "messaging/messenger.h"
#include "webview/src/webview_controller.h"

namespace webview_testing {

using messaging::List;
using messaging::Map;
using messaging::MethodResult;
using messaging::Value;
using testing_support::drainEvents;
using testing_support::errorAs;

// What a future came to: still pending, completed, or failed with `error`.
struct Outcome {
  bool settled = false;
  std::exception_ptr error;
};

// Runs the event loop until the future settles (or a few seconds pass).
template <class T>
Outcome settle(const async::Future<T>& future) {
  auto outcome = std::make_shared<Outcome>();
  if constexpr (std::is_void_v<T>) {
    future.listen([outcome] { outcome->settled = true; },
                  [outcome](std::exception_ptr e) {
                    outcome->settled = true;
                    outcome->error = e;
                  });
  } else {
    future.listen([outcome](const T&) { outcome->settled = true; },
                  [outcome](std::exception_ptr e) {
                    outcome->settled = true;
                    outcome->error = e;
                  });
  }
  testing_support::runUntil([&] { return outcome->settled; });
  return *outcome;
}

// The dynamic type of an error, as a short name for tables.
std::string errorKind(const std::exception_ptr& error);

class ControllerFixture : public ::testing::Test {
 protected:
  ControllerFixture() { messaging::setUiMessenger(&messenger.ui()); }
  ~ControllerFixture() override {
    testing_support::drainEvents();
    messaging::setUiMessenger(nullptr);
  }

  // Runs initialize against the host's scripted answer and waits for it to succeed.
  void initializeController() {
    Outcome outcome = settle(controller.initialize());
    ASSERT_TRUE(outcome.settled);
    ASSERT_EQ(outcome.error, nullptr) << async::describe(outcome.error);
    // The host has seen the event subscription once initialize is done.
    ASSERT_TRUE(testing_support::runUntil([&] { return host.isListenedTo(); }));
  }

  testing_support::UnhandledErrors unhandled;
  messaging::InProcessMessenger messenger{async::uiTaskRunner(), async::uiTaskRunner()};
  testing_support::FakeWebviewHost host{messenger.host()};
  webview::WebviewController controller;
  webview::WebviewControllerTestAccess access{controller};
};

}  // namespace webview_testing
