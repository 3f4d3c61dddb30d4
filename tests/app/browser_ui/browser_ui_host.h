#pragma once

// The host's end of the browser UI channel for tests: both sides of an in-process messenger run
// on the UI thread; the test calls the UI side's methods and answers "cancelDownload" and
// "closeWindow".

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "async/event_loop.h"
#include "event_loop_helpers.h"
#include "messaging/messenger.h"
#include "messaging/method_channel.h"
#include "protocol/browser_ui_protocol.h"

namespace testing_support {

using messaging::List;
using messaging::Map;
using messaging::MethodResult;
using messaging::Value;
namespace method = protocol::browser_ui::method;

class BrowserUiHost {
 public:
  using Answer = std::shared_ptr<std::optional<messaging::MethodResult>>;

  BrowserUiHost()
      : ownMessenger_(std::make_unique<messaging::InProcessMessenger>(async::uiTaskRunner(),
                                                                      async::uiTaskRunner())),
        messenger_(*ownMessenger_),
        channel_(messenger_.host(), protocol::browser_ui::kChannelName) {
    answer();
  }
  // On a messenger shared with the test's fake web view hosts.
  explicit BrowserUiHost(messaging::InProcessMessenger& messenger)
      : messenger_(messenger), channel_(messenger_.host(), protocol::browser_ui::kChannelName) {
    answer();
  }
  ~BrowserUiHost() { channel_.setMethodCallHandler({}); }

  messaging::BinaryMessenger& uiSide() { return messenger_.ui(); }

  // Calls the UI side; the answer fills in later.
  Answer invoke(const std::string& method, messaging::Value arguments) {
    auto answer = std::make_shared<std::optional<messaging::MethodResult>>();
    channel_.invokeMethod(method, std::move(arguments), [answer](messaging::MethodResult result) {
      *answer = std::move(result);
    });
    return answer;
  }

  // Calls and waits for the answer.
  messaging::MethodResult call(const std::string& method, messaging::Value arguments) {
    return wait(invoke(method, std::move(arguments)));
  }

  static messaging::MethodResult wait(const Answer& answer) {
    if (!runUntil([&] { return answer->has_value(); })) {
      return messaging::MethodResult::error("test-no-answer");
    }
    return **answer;
  }

  // The arguments of every "cancelDownload" the UI sent.
  const std::vector<messaging::Value>& cancelled() const { return cancelled_; }
  // The texture ids of every "closeWindow" the UI sent.
  const std::vector<std::int64_t>& closeRequests() const { return closeRequests_; }

 private:
  void answer() {
    channel_.setMethodCallHandler(
        [this](messaging::MethodCall call, messaging::MethodChannel::ResultCallback respond) {
          if (call.method == protocol::browser_ui::method::kCancelDownload) {
            cancelled_.push_back(call.arguments);
          } else if (call.method == protocol::browser_ui::method::kCloseWindow) {
            closeRequests_.push_back(call.arguments.asMap().find("textureId")->asInt());
          }
          respond(messaging::MethodResult::success());
        });
  }

  std::unique_ptr<messaging::InProcessMessenger> ownMessenger_;
  messaging::InProcessMessenger& messenger_;
  messaging::MethodChannel channel_;
  std::vector<messaging::Value> cancelled_;
  std::vector<std::int64_t> closeRequests_;
};

// A script dialog's answer as the UI side sends it back.
inline messaging::Value scriptAnswer(bool accept, const char* promptText, bool suppress) {
  return messaging::Map{{"accept", accept}, {"promptText", promptText}, {"suppress", suppress}};
}

}  // namespace testing_support
