/*
 * Wires three channels to the object's own state. A call on the control channel is answered from
 * initializeAnswer_, or with the texture id if that is unset, at once or later through heldReply_;
 * a call on the instance channel is appended to commands_ and acknowledged; a listener's sink is
 * kept in sink_ for sendEvent. The handlers capture this, so the destructor clears them before the
 * members go.
 */
#include "surface_host.h"

#include <cmath>
#include <stdexcept>
#include <utility>

#include "async/event_loop.h"
#include "protocol/webview_protocol.h"
#include "texture/texture_registry.h"

namespace surface_testing {

using messaging::MethodCall;
using messaging::MethodResult;
using messaging::Value;

// The texture is registered before the channels are made, because the instance and event channel
// names are built from its id; the member order in the class keeps it so.
SurfaceHost::SurfaceHost()
    : messenger_(async::uiTaskRunner(), async::uiTaskRunner()),
      textureId_(texture::textureRegistry().registerTexture()),
      control_(messenger_.host(), protocol::kBaseChannelName),
      instance_(messenger_.host(), protocol::instanceChannelName(textureId_)),
      events_(messenger_.host(), protocol::eventChannelName(textureId_)) {
  messaging::setUiMessenger(&messenger_.ui());
  control_.setMethodCallHandler([this](MethodCall, auto respond) {
    MethodResult answer = initializeAnswer_.value_or(
        MethodResult::success(Value(messaging::Map{{"textureId", textureId_}})));
    if (holdInitialize_) {
      heldReply_ = [respond, answer] { respond(answer); };
    } else {
      respond(answer);
    }
  });
  instance_.setMethodCallHandler([this](MethodCall call, auto respond) {
    commands_.push_back(std::move(call));
    respond(MethodResult::success());
  });
  events_.setStreamHandler(
      [this](Value, std::shared_ptr<messaging::EventSink> sink) { sink_ = std::move(sink); },
      [this](Value) { sink_.reset(); });
}

SurfaceHost::~SurfaceHost() {
  control_.setMethodCallHandler({});
  instance_.setMethodCallHandler({});
  events_.setStreamHandler({});
  messaging::setUiMessenger(nullptr);
  texture::textureRegistry().unregisterTexture(textureId_);
}

void SurfaceHost::releaseInitialize() {
  holdInitialize_ = false;
  // Empties heldReply_ before running it, so a second release does not answer the same call twice.
  if (heldReply_) std::exchange(heldReply_, nullptr)();
}

std::vector<MethodCall> SurfaceHost::commandsNamed(const std::string& method) const {
  std::vector<MethodCall> named;
  for (const auto& call : commands_) {
    if (call.method == method) named.push_back(call);
  }
  return named;
}

void SurfaceHost::sendEvent(const std::string& type, Value value) {
  if (!sink_) throw std::logic_error("Nobody listens to the event channel");
  sink_->success(Value(messaging::Map{{"type", type}, {"value", std::move(value)}}));
}

bool sameValue(const Value& a, const Value& b) {
  if (a.kind() != b.kind()) return false;
  if (a.isDouble()) {
    // 0.0 == -0.0 is true for doubles, hence the sign bits; a NaN is not even the same as itself.
    return a.asDouble() == b.asDouble() && std::signbit(a.asDouble()) == std::signbit(b.asDouble());
  }
  if (a.isList()) {
    const auto& left = a.asList();
    const auto& right = b.asList();
    if (left.size() != right.size()) return false;
    for (std::size_t i = 0; i < left.size(); ++i) {
      if (!sameValue(left[i], right[i])) return false;
    }
    return true;
  }
  if (a.isMap()) {
    const auto& left = a.asMap();
    const auto& right = b.asMap();
    if (left.size() != right.size()) return false;
    auto l = left.begin();
    auto r = right.begin();
    // Walks both maps in step, which the equal sizes keep in range; entries are paired by
    // position, not looked up by key.
    for (; l != left.end(); ++l, ++r) {
      if (l->first != r->first || !sameValue(l->second, r->second)) return false;
    }
    return true;
  }
  return a == b;
}

}  // namespace surface_testing
