/*
 * Plays the host's end of three channels, with handlers that the constructor installs and the
 * destructor removes. Calls from the UI side are recorded before they are answered, and the answer
 * to initialization can be held back. A subscription to the event channel leaves a sink behind,
 * and events can be sent only while that sink exists.
 */
#include "fake_host.h"

#include <stdexcept>
#include <utility>

#include "event_loop_helpers.h"
#include "protocol/webview_protocol.h"

namespace webview_testing {

using messaging::MethodCall;
using messaging::MethodResult;
using messaging::Value;

// The instance and event channel names are built from textureId_ during initialization, so it must
// stay declared before the channels. Identifier 7 gives the base name plus "/7" and "/7/events".
FakeHost::FakeHost(messaging::BinaryMessenger& host, std::int64_t textureId)
    : host_(&host),
      textureId_(textureId),
      control_(host, controlChannelName()),
      instance_(host, instanceChannelName()),
      events_(host, eventChannelName()) {
  control_.setMethodCallHandler([this](MethodCall call, auto respond) {
    controlCalls_.push_back(call);
    // The answer is settled when the call arrives, so changing it later doesn't affect a reply
    // already held.
    MethodResult answer = initializeAnswer_.value_or(
        MethodResult::success(Value(messaging::Map{{"textureId", textureId_}})));
    if (holdInitialize_) {
      heldReply_ = [respond, answer] { respond(answer); };
    } else {
      respond(answer);
    }
  });
  instance_.setMethodCallHandler([this](MethodCall call, auto respond) {
    instanceCalls_.push_back(std::move(call));
    respond(commandAnswer_);
  });
  // Cancelling drops the sink but leaves listenCount_ alone, so the count covers subscriptions
  // over the host's whole life.
  events_.setStreamHandler(
      [this](Value, std::shared_ptr<messaging::EventSink> sink) {
        ++listenCount_;
        sink_ = std::move(sink);
      },
      [this](Value) { sink_.reset(); });
}

// Messages still queued for the host must not reach a host that is gone.
FakeHost::~FakeHost() {
  control_.setMethodCallHandler({});
  instance_.setMethodCallHandler({});
  events_.setStreamHandler({});
}

// Written out rather than taken from the shared protocol helpers, so that a wrong name there
// shows up here.
std::string FakeHost::controlChannelName() const { return protocol::kBaseChannelName; }
std::string FakeHost::instanceChannelName() const {
  return controlChannelName() + "/" + std::to_string(textureId_);
}
std::string FakeHost::eventChannelName() const { return instanceChannelName() + "/events"; }

// The flag is cleared first, so later calls are answered at once. The exchange empties heldReply_
// before running it, which makes a second release do nothing.
void FakeHost::releaseInitialize() {
  holdInitialize_ = false;
  if (heldReply_) std::exchange(heldReply_, nullptr)();
}

void FakeHost::removeControlChannel() { control_.setMethodCallHandler({}); }

void FakeHost::sendEvent(const Value& event) {
  if (!sink_) throw std::logic_error("Nobody listens to the event channel");
  sink_->success(event);
}

void FakeHost::sendErrorEvent(const std::string& code) {
  if (!sink_) throw std::logic_error("Nobody listens to the event channel");
  sink_->error(code, std::string("host event failed"));
}

// The reply comes through a callback, so the event loop has to run until the optional is filled.
MethodResult FakeHost::callUi(const std::string& method, const Value& arguments) {
  std::optional<MethodResult> result;
  instance_.invokeMethod(method, arguments, [&result](MethodResult r) { result = std::move(r); });
  if (!testing_support::runUntil([&] { return result.has_value(); })) {
    throw std::runtime_error("The UI side did not answer " + method);
  }
  return *result;
}

}  // namespace webview_testing
