#pragma once

// A scripted web view host on the host side of an in-process messenger. It answers
// "initialize" and the instance channel's commands as told (at once, later or never), records
// every call in order, sends host events and calls into the UI side. Everything runs on the
// messenger's host runner, which in the tests is the UI thread's event loop.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "messaging/event_channel.h"
#include "messaging/method_channel.h"

namespace testing_support {

class FakeWebviewHost {
 public:
  // Asks for a texture registered in the process-wide texture registry for the host's life, so
  // that tests can publish frames to it.
  struct RegisteredTexture {};
  static constexpr RegisteredTexture registeredTexture{};

  // Asks for a view the host made of its own accord (a window a page opened): it leaves the
  // control channel to the host of the main view.
  struct OpenedWindow {};
  static constexpr OpenedWindow openedWindow{};

  explicit FakeWebviewHost(messaging::BinaryMessenger& hostSide, std::int64_t textureId = 7);
  FakeWebviewHost(messaging::BinaryMessenger& hostSide, RegisteredTexture);
  FakeWebviewHost(messaging::BinaryMessenger& hostSide, std::int64_t textureId, OpenedWindow);
  ~FakeWebviewHost();
  FakeWebviewHost(const FakeWebviewHost&) = delete;
  FakeWebviewHost& operator=(const FakeWebviewHost&) = delete;

  std::int64_t textureId() const { return textureId_; }

  // The error this host answers with when told to refuse: code "E_FAKE".
  static messaging::MethodResult refusal();

  // The answer to "initialize"; {"textureId": textureId()} unless set.
  void answerInitializeWith(messaging::MethodResult answer);
  // The answer to every command on the instance channel; success with null unless set.
  void answerCommandsWith(messaging::MethodResult answer);
  // The answer to one command, ahead of answerCommandsWith().
  void answerCommandWith(const std::string& method, messaging::MethodResult answer);
  // Keeps calls to `method` ("initialize" or a command) unanswered until release().
  void hold(const std::string& method);
  // Stops holding `method` and answers its held calls as scripted, or with `answer`; false when
  // none was held.
  bool release(const std::string& method);
  bool release(const std::string& method, messaging::MethodResult answer);
  // Nothing answers on the control channel any more.
  void removeControlChannel();

  // Calls on the control channel, in order.
  std::vector<messaging::MethodCall> controlCalls() const;
  // Commands on the instance channel, in order; all of them or those to `method`.
  std::vector<messaging::MethodCall> commands() const;
  std::vector<messaging::MethodCall> commandsNamed(const std::string& method) const;
  // The names of all calls on the three channels in order ("listen" and "cancel" for the event
  // channel), or only of those to `methods` (leaving out e.g. the surface's own "setSize").
  std::vector<std::string> received(const std::vector<std::string>& methods = {}) const;
  // Forgets the calls received so far.
  void clearCalls() { calls_.clear(); }

  bool isListenedTo() const { return sink_ != nullptr; }
  // Sends an event message as it is, or as {"type": type, "value": value}; throws when nobody
  // listens.
  void sendEvent(const messaging::Value& event);
  void sendEvent(const std::string& type, messaging::Value value);
  void sendErrorEvent(const std::string& code);

  // Calls the UI side on the instance channel and runs the event loop until it answers.
  messaging::MethodResult callUi(const std::string& method, const messaging::Value& arguments);

 private:
  enum class Channel { control, instance, events };
  struct Call {
    Channel channel;
    messaging::MethodCall call;
  };

  FakeWebviewHost(messaging::BinaryMessenger& hostSide, std::int64_t textureId,
                  bool registeredTexture, bool answersControl);
  void handle(Channel channel, messaging::MethodCall call,
              messaging::MethodChannel::ResultCallback respond);
  messaging::MethodResult scriptedAnswer(const std::string& method) const;
  std::vector<messaging::MethodCall> callsOn(Channel channel) const;

  std::int64_t textureId_;
  bool registeredTexture_;
  bool answersControl_;
  messaging::MethodChannel control_;
  messaging::MethodChannel instance_;
  messaging::EventChannel events_;

  std::optional<messaging::MethodResult> initializeAnswer_;
  messaging::MethodResult commandAnswer_;
  std::map<std::string, messaging::MethodResult> commandAnswers_;
  std::map<std::string, std::vector<messaging::MethodChannel::ResultCallback>> held_;
  std::vector<Call> calls_;
  std::shared_ptr<messaging::EventSink> sink_;
};

}  // namespace testing_support
