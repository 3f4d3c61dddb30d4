#pragma once

// A scripted web view host on the host side of an in-process messenger: answers "initialize"
// and the instance channel's commands as told, logs what arrives, and sends host events.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "messaging/event_channel.h"
#include "messaging/messenger.h"
#include "messaging/method_channel.h"

namespace testing_support {

class FakeWebviewHost {
 public:
  // How a call is answered: at once with success, at once with a platform error, or not until
  // the test answers it with answerHeld().
  enum class Answer { succeed, fail, hold };

  explicit FakeWebviewHost(messaging::BinaryMessenger& hostSide, std::int64_t textureId = 1);

  void answerInitializeWith(Answer answer) { initializeAnswer_ = answer; }
  void answerLoadUrlWith(Answer answer) { loadUrlAnswer_ = answer; }
  // Answers the held call to `method` ("initialize" or "loadUrl"); false if none is held.
  bool answerHeld(const std::string& method, bool succeed);

  // Every method that arrived, in order: "initialize", the event channel's "listen", and the
  // instance channel's commands by name.
  const std::vector<std::string>& received() const { return received_; }
  // Only the named methods, in order (the surface's own traffic, e.g. "setSize", filtered out).
  std::vector<std::string> received(const std::vector<std::string>& methods) const;
  // The argument of the last call to `method`.
  std::optional<messaging::Value> lastArgument(const std::string& method) const;

  bool eventsListened() const { return sink_ != nullptr; }
  // Sends "loadingStateChanged" with the state's position; false when nobody listens yet.
  bool sendLoadingState(std::int64_t position);

 private:
  void handleInstanceCall(messaging::MethodCall call,
                          messaging::MethodChannel::ResultCallback respond);
  static void answer(Answer answer, const messaging::MethodChannel::ResultCallback& respond,
                     messaging::Value success);

  std::int64_t textureId_;
  messaging::MethodChannel control_;
  messaging::MethodChannel instance_;
  messaging::EventChannel events_;
  Answer initializeAnswer_ = Answer::succeed;
  Answer loadUrlAnswer_ = Answer::succeed;
  messaging::MethodChannel::ResultCallback heldInitialize_;
  messaging::MethodChannel::ResultCallback heldLoadUrl_;
  std::vector<std::string> received_;
  std::vector<std::pair<std::string, messaging::Value>> arguments_;
  std::shared_ptr<messaging::EventSink> sink_;
};

}  // namespace testing_support
