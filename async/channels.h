#pragma once

// Channels for the UI side, with futures and streams on the event loop.

#include <functional>
#include <string>

#include "async/future.h"
#include "async/stream.h"
#include "messaging/errors.h"
#include "messaging/event_channel.h"
#include "messaging/method_channel.h"

namespace async {

class MethodChannel {
 public:
  // Without a messenger the channel uses messaging::uiMessenger(), looked up at each use.
  explicit MethodChannel(std::string name, messaging::BinaryMessenger* messenger = nullptr);
  const std::string& name() const { return name_; }

  // Sends at once. The future fails with messaging::PlatformException when the other side
  // answers with an error, and with messaging::MissingHandlerException when nothing handles
  // the channel or the method.
  Future<messaging::Value> invokeMethod(const std::string& method,
                                        messaging::Value arguments = {}) const;

  // The handler's future (or exception) becomes the answer: a value is a success; a
  // MissingHandlerException gives the not-implemented answer; a PlatformException its error;
  // any other exception an error with code "error" and its message. An empty handler removes it.
  using Handler = std::function<Future<messaging::Value>(const messaging::MethodCall& call)>;
  void setMethodCallHandler(Handler handler) const;

 private:
  messaging::BinaryMessenger& messenger() const;
  std::string name_;
  messaging::BinaryMessenger* messenger_;
};

class EventChannel {
 public:
  explicit EventChannel(std::string name, messaging::BinaryMessenger* messenger = nullptr);
  const std::string& name() const { return name_; }

  // A broadcast stream of the other side's events. Its first listener sends the start call
  // ("listen", no argument); when the last one cancels, "cancel" is sent. Error events arrive
  // as messaging::PlatformException errors; the subscription stays active.
  Stream<messaging::Value> receiveBroadcastStream() const;

 private:
  std::string name_;
  messaging::BinaryMessenger* messenger_;
};

}  // namespace async
