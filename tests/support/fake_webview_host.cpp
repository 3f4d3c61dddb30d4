/*
 * Plays the host end of the web view protocol, answering from scripted results instead of a real
 * page. Method calls arrive in handle(), which logs them in calls_ and then rejects, parks or
 * answers them; the event channel's handlers log to the same list, so calls_ keeps one order
 * across the three channels. Parked callbacks wait in held_ until release() takes them out. An
 * answer counts from the moment it is looked up, so it must be set before the call arrives or, for
 * a held call, before its release. Events leave through sink_, which is set by a listen and
 * dropped by a cancel.
 */
#include "fake_webview_host.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "event_loop_helpers.h"
#include "protocol/webview_protocol.h"
#include "texture/texture_registry.h"

namespace testing_support {

using messaging::MethodCall;
using messaging::MethodResult;
using messaging::Value;

namespace {

// Written out rather than taken from the shared protocol helpers, so that a wrong name there
// shows up in the tests.
std::string instanceChannel(std::int64_t textureId) {
  // Id 7 gives the base name plus "/7", and its event channel the base name plus "/7/events".
  return std::string(protocol::kBaseChannelName) + "/" + std::to_string(textureId);
}
std::string eventChannel(std::int64_t textureId) { return instanceChannel(textureId) + "/events"; }

}  // namespace

FakeWebviewHost::FakeWebviewHost(messaging::BinaryMessenger& hostSide, std::int64_t textureId)
    : FakeWebviewHost(hostSide, textureId, false, true) {}

// The registry picks the id here, and the first `true` makes the destructor give it back.
FakeWebviewHost::FakeWebviewHost(messaging::BinaryMessenger& hostSide, RegisteredTexture)
    : FakeWebviewHost(hostSide, texture::textureRegistry().registerTexture(), true, true) {}

FakeWebviewHost::FakeWebviewHost(messaging::BinaryMessenger& hostSide, std::int64_t textureId,
                                 OpenedWindow)
    : FakeWebviewHost(hostSide, textureId, false, false) {}

FakeWebviewHost::FakeWebviewHost(messaging::BinaryMessenger& hostSide, std::int64_t textureId,
                                 bool registeredTexture, bool answersControl)
    : textureId_(textureId),
      registeredTexture_(registeredTexture),
      answersControl_(answersControl),
      control_(hostSide, protocol::kBaseChannelName),
      instance_(hostSide, instanceChannel(textureId)),
      events_(hostSide, eventChannel(textureId)) {
  // The control channel's name carries no texture id, so two hosts on one messenger share it. An
  // opened window therefore neither sets its handler here nor clears it in the destructor.
  if (answersControl_) {
    control_.setMethodCallHandler([this](MethodCall call, auto respond) {
      handle(Channel::control, std::move(call), std::move(respond));
    });
  }
  instance_.setMethodCallHandler([this](MethodCall call, auto respond) {
    handle(Channel::instance, std::move(call), std::move(respond));
  });
  events_.setStreamHandler(
      [this](Value arguments, std::shared_ptr<messaging::EventSink> sink) {
        // Logged like a method call, so that received() shows where a subscription falls among the
        // commands.
        calls_.push_back({Channel::events, {messaging::kEventListenMethod, std::move(arguments)}});
        sink_ = std::move(sink);
      },
      [this](Value arguments) {
        calls_.push_back({Channel::events, {messaging::kEventCancelMethod, std::move(arguments)}});
        sink_.reset();
      });
}

// Messages still queued for the host must not reach a host that is gone.
FakeWebviewHost::~FakeWebviewHost() {
  if (answersControl_) control_.setMethodCallHandler({});
  instance_.setMethodCallHandler({});
  events_.setStreamHandler({});
  if (registeredTexture_) texture::textureRegistry().unregisterTexture(textureId_);
}

MethodResult FakeWebviewHost::refusal() {
  return MethodResult::error("E_FAKE", std::string("refused by the fake host"));
}

void FakeWebviewHost::answerInitializeWith(MethodResult answer) {
  initializeAnswer_ = std::move(answer);
}

void FakeWebviewHost::answerCommandsWith(MethodResult answer) {
  commandAnswer_ = std::move(answer);
}

void FakeWebviewHost::answerCommandWith(const std::string& method, MethodResult answer) {
  // Replaces an answer set earlier for the same command; a plain insert would keep the old one.
  commandAnswers_.insert_or_assign(method, std::move(answer));
}

// The entry alone, even with an empty list, marks the method as held. Holding it twice keeps the
// calls already parked.
void FakeWebviewHost::hold(const std::string& method) { held_[method]; }

bool FakeWebviewHost::release(const std::string& method) {
  return release(method, scriptedAnswer(method));
}

bool FakeWebviewHost::release(const std::string& method, MethodResult answer) {
  // Taking the entry out first ends the hold before any callback runs, so a call made in reaction
  // to an answer is not parked again. The hold ends even when nothing was parked and the result is
  // false.
  auto held = held_.extract(method);
  if (held.empty() || held.mapped().empty()) return false;
  for (auto& respond : held.mapped()) respond(answer);
  return true;
}

void FakeWebviewHost::removeControlChannel() { control_.setMethodCallHandler({}); }

void FakeWebviewHost::handle(Channel channel, MethodCall call,
                             messaging::MethodChannel::ResultCallback respond) {
  // Logged before the decision below, so held and rejected calls show up in the records too.
  calls_.push_back({channel, call});
  if (channel == Channel::control && call.method != protocol::method::kInitialize) {
    respond(MethodResult::notImplemented());
  } else if (auto held = held_.find(call.method); held != held_.end()) {
    held->second.push_back(std::move(respond));
  } else {
    respond(scriptedAnswer(call.method));
  }
}

MethodResult FakeWebviewHost::scriptedAnswer(const std::string& method) const {
  // Checked before the per-command answers, so answerCommandWith("initialize", ...) has no effect;
  // use answerInitializeWith().
  if (method == protocol::method::kInitialize) {
    return initializeAnswer_.value_or(
        MethodResult::success(Value(messaging::Map{{"textureId", textureId_}})));
  }
  const auto answer = commandAnswers_.find(method);
  return answer != commandAnswers_.end() ? answer->second : commandAnswer_;
}

std::vector<MethodCall> FakeWebviewHost::callsOn(Channel channel) const {
  std::vector<MethodCall> out;
  for (const auto& call : calls_) {
    if (call.channel == channel) out.push_back(call.call);
  }
  return out;
}

std::vector<MethodCall> FakeWebviewHost::controlCalls() const { return callsOn(Channel::control); }

std::vector<MethodCall> FakeWebviewHost::commands() const { return callsOn(Channel::instance); }

std::vector<MethodCall> FakeWebviewHost::commandsNamed(const std::string& method) const {
  std::vector<MethodCall> out;
  // commands() returns a fresh copy, so moving calls out of it leaves calls_ intact.
  for (auto& call : commands()) {
    if (call.method == method) out.push_back(std::move(call));
  }
  return out;
}

std::vector<std::string> FakeWebviewHost::received(const std::vector<std::string>& methods) const {
  std::vector<std::string> out;
  for (const auto& call : calls_) {
    const auto& method = call.call.method;
    if (methods.empty() || std::find(methods.begin(), methods.end(), method) != methods.end()) {
      out.push_back(method);
    }
  }
  return out;
}

void FakeWebviewHost::sendEvent(const Value& event) {
  if (!sink_) throw std::logic_error("Nobody listens to the event channel");
  sink_->success(event);
}

void FakeWebviewHost::sendEvent(const std::string& type, Value value) {
  sendEvent(Value(messaging::Map{{"type", type}, {"value", std::move(value)}}));
}

void FakeWebviewHost::sendErrorEvent(const std::string& code) {
  if (!sink_) throw std::logic_error("Nobody listens to the event channel");
  sink_->error(code, std::string("host event failed"));
}

MethodResult FakeWebviewHost::callUi(const std::string& method, const Value& arguments) {
  std::optional<MethodResult> result;
  instance_.invokeMethod(method, arguments, [&result](MethodResult r) { result = std::move(r); });
  // The answer comes through the event loop of this same thread, so the loop has to run here for
  // `result` to be filled.
  if (!runUntil([&] { return result.has_value(); })) {
    throw std::runtime_error("The UI side did not answer " + method);
  }
  return *result;
}

}  // namespace testing_support
