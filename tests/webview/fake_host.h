#pragma once

// A scripted web view host on the host side of an InProcessMessenger: it answers "initialize",
// records every call on the control and instance channels, accepts the event subscription and
// sends events, and calls into the UI side. Everything runs on the messenger's host runner,
// which in these tests is the UI thread's event loop.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "messaging/event_channel.h"
#include "messaging/method_channel.h"

namespace webview_testing {

class FakeHost {
 public:
  explicit FakeHost(messaging::BinaryMessenger& host, std::int64_t textureId = 7);
  ~FakeHost();
  FakeHost(const FakeHost&) = delete;
  FakeHost& operator=(const FakeHost&) = delete;

  std::string controlChannelName() const;
  std::string instanceChannelName() const;
  std::string eventChannelName() const;

  // The answer to "initialize"; {"textureId": <textureId>} unless set.
  void answerInitializeWith(messaging::MethodResult answer) { initializeAnswer_ = answer; }
  // Keeps the answer to "initialize" back until releaseInitialize().
  void holdInitialize() { holdInitialize_ = true; }
  void releaseInitialize();
  // Nothing answers on the control channel any more.
  void removeControlChannel();
  // The answer to every command on the instance channel; success with null unless set.
  void answerCommandsWith(messaging::MethodResult answer) { commandAnswer_ = std::move(answer); }

  const std::vector<messaging::MethodCall>& controlCalls() const { return controlCalls_; }
  const std::vector<messaging::MethodCall>& instanceCalls() const { return instanceCalls_; }
  int listenCount() const { return listenCount_; }
  bool isListenedTo() const { return sink_ != nullptr; }

  void sendEvent(const messaging::Value& event);
  void sendErrorEvent(const std::string& code);
  // Calls the UI side on the instance channel and runs the event loop until it answers.
  messaging::MethodResult callUi(const std::string& method, const messaging::Value& arguments);

 private:
  messaging::BinaryMessenger* host_;
  std::int64_t textureId_;
  messaging::MethodChannel control_;
  messaging::MethodChannel instance_;
  messaging::EventChannel events_;

  std::optional<messaging::MethodResult> initializeAnswer_;
  bool holdInitialize_ = false;
  std::function<void()> heldReply_;
  messaging::MethodResult commandAnswer_;

  std::vector<messaging::MethodCall> controlCalls_;
  std::vector<messaging::MethodCall> instanceCalls_;
  int listenCount_ = 0;
  std::shared_ptr<messaging::EventSink> sink_;
};

}  // namespace webview_testing
