#pragma once

// A scripted web view host for the surface tests, on the host side of an InProcessMessenger
// whose both sides run on the UI thread: it answers "initialize" (at once, later, with an
// error or with null), records every command on the instance channel and sends events. Its
// texture is registered in the process-wide texture registry, so tests can publish frames.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "messaging/event_channel.h"
#include "messaging/messenger.h"
#include "messaging/method_channel.h"

namespace surface_testing {

class SurfaceHost {
 public:
  SurfaceHost();
  ~SurfaceHost();
  SurfaceHost(const SurfaceHost&) = delete;
  SurfaceHost& operator=(const SurfaceHost&) = delete;

  std::int64_t textureId() const { return textureId_; }

  // The answer to "initialize": {"textureId": textureId()} unless set.
  void answerInitializeWith(messaging::MethodResult answer) { initializeAnswer_ = answer; }
  // Keeps the answer to "initialize" back until releaseInitialize().
  void holdInitialize() { holdInitialize_ = true; }
  void releaseInitialize();

  // Commands received on the instance channel, in order.
  const std::vector<messaging::MethodCall>& commands() const { return commands_; }
  std::vector<messaging::MethodCall> commandsNamed(const std::string& method) const;
  void clearCommands() { commands_.clear(); }

  bool isListenedTo() const { return sink_ != nullptr; }
  void sendEvent(const std::string& type, messaging::Value value);

 private:
  messaging::InProcessMessenger messenger_;
  std::int64_t textureId_;
  messaging::MethodChannel control_;
  messaging::MethodChannel instance_;
  messaging::EventChannel events_;

  std::optional<messaging::MethodResult> initializeAnswer_;
  bool holdInitialize_ = false;
  std::function<void()> heldReply_;
  std::vector<messaging::MethodCall> commands_;
  std::shared_ptr<messaging::EventSink> sink_;
};

// Whether two channel values are the same, telling 0.0 from -0.0 and integers from doubles.
bool sameValue(const messaging::Value& a, const messaging::Value& b);

}  // namespace surface_testing
