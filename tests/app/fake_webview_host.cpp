/*
 * Plays the host end of three channels, one control channel and two named after the texture id, so
 * that a test decides how start-up and page loads turn out. Method calls are logged by name and
 * argument before they are answered, while a listen on the event channel is logged by name only
 * and leaves the sink that later carries loading states. In hold mode the respond callback is
 * parked until the test releases it, so the mode must be chosen before the call arrives.
 */
#include "fake_webview_host.h"

#include <algorithm>

#include "protocol/webview_protocol.h"

namespace testing_support {

using messaging::MethodCall;
using messaging::MethodResult;
using messaging::Value;

FakeWebviewHost::FakeWebviewHost(messaging::BinaryMessenger& hostSide, std::int64_t textureId)
    : textureId_(textureId),
      control_(hostSide, protocol::kBaseChannelName),
      instance_(hostSide, protocol::instanceChannelName(textureId)),
      events_(hostSide, protocol::eventChannelName(textureId)) {
  // The handlers capture this, so the object must stay at its address for as long as the channels
  // can call them.
  control_.setMethodCallHandler([this](MethodCall call, auto respond) {
    received_.push_back(call.method);
    arguments_.emplace_back(call.method, call.arguments);
    if (call.method != protocol::method::kInitialize) {
      respond(MethodResult::notImplemented());
    } else if (initializeAnswer_ == Answer::hold) {
      // There is one slot per held method: a second held call replaces the callback of the first.
      heldInitialize_ = std::move(respond);
    } else {
      answer(initializeAnswer_, respond, Value(messaging::Map{{"textureId", textureId_}}));
    }
  });
  instance_.setMethodCallHandler(
      [this](MethodCall call, auto respond) { handleInstanceCall(std::move(call), respond); });
  events_.setStreamHandler([this](Value, std::shared_ptr<messaging::EventSink> sink) {
    received_.push_back(messaging::kEventListenMethod);
    sink_ = std::move(sink);
  });
}

void FakeWebviewHost::handleInstanceCall(MethodCall call,
                                         messaging::MethodChannel::ResultCallback respond) {
  received_.push_back(call.method);
  arguments_.emplace_back(call.method, call.arguments);
  if (call.method == protocol::method::kLoadUrl && loadUrlAnswer_ == Answer::hold) {
    heldLoadUrl_ = std::move(respond);
  } else if (call.method == protocol::method::kLoadUrl) {
    answer(loadUrlAnswer_, respond, Value());
  } else {
    respond(MethodResult::success());
  }
}

void FakeWebviewHost::answer(Answer answer, const messaging::MethodChannel::ResultCallback& respond,
                             Value success) {
  if (answer == Answer::fail) {
    respond(MethodResult::error("E_FAKE", std::string("refused by the fake host")));
  } else {
    respond(MethodResult::success(std::move(success)));
  }
}

bool FakeWebviewHost::answerHeld(const std::string& method, bool succeed) {
  // Any name other than "initialize" selects the loadUrl slot.
  auto& held = method == protocol::method::kInitialize ? heldInitialize_ : heldLoadUrl_;
  if (!held) return false;
  // The slot is emptied before the callback runs, so a call made from within it can be held anew,
  // and a repeated answerHeld() returns false.
  auto respond = std::exchange(held, nullptr);
  const Value success = method == protocol::method::kInitialize
                            ? Value(messaging::Map{{"textureId", textureId_}})
                            : Value();
  answer(succeed ? Answer::succeed : Answer::fail, respond, success);
  return true;
}

std::vector<std::string> FakeWebviewHost::received(const std::vector<std::string>& methods) const {
  std::vector<std::string> out;
  for (const auto& method : received_) {
    // The result keeps arrival order and duplicates; the order of `methods` has no effect.
    if (std::find(methods.begin(), methods.end(), method) != methods.end()) out.push_back(method);
  }
  return out;
}

std::optional<Value> FakeWebviewHost::lastArgument(const std::string& method) const {
  // Searching from the back finds the newest call. "listen" is never in this log, so asking for it
  // gives nullopt.
  for (auto it = arguments_.rbegin(); it != arguments_.rend(); ++it) {
    if (it->first == method) return it->second;
  }
  return std::nullopt;
}

bool FakeWebviewHost::sendLoadingState(std::int64_t position) {
  if (!sink_) return false;
  sink_->success(
      Value(messaging::Map{{"type", protocol::event::kLoadingStateChanged}, {"value", position}}));
  return true;
}

}  // namespace testing_support
