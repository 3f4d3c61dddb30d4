#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "messaging/method_channel.h"

namespace messaging {

// Wire protocol of an event channel named N:
//  - the listening side calls "listen" (argument null) on N and, later, "cancel";
//  - the sending side sends each event as a message on N: a success envelope carries a data
//    event, an error envelope an error event.
inline constexpr const char* kEventListenMethod = "listen";
inline constexpr const char* kEventCancelMethod = "cancel";

// Sending side's handle to send events; safe from any thread. Does nothing after the listener
// cancelled.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void success(Value event) = 0;
  virtual void error(std::string code, std::optional<std::string> message = std::nullopt,
                     Value details = {}) = 0;
};

// The sending side of an event channel (the host's).
class EventChannel {
 public:
  using ListenHandler = std::function<void(Value arguments, std::shared_ptr<EventSink> sink)>;
  using CancelHandler = std::function<void(Value arguments)>;

  EventChannel(BinaryMessenger& messenger, std::string name);
  const std::string& name() const { return name_; }

  // onListen runs for each "listen" call; the sink stays valid until "cancel". An empty
  // onListen removes the handler.
  void setStreamHandler(ListenHandler onListen, CancelHandler onCancel = {});

 private:
  BinaryMessenger* messenger_;
  std::string name_;
};

// The listening side with a callback API: sends "listen" and passes every event to onEvent
// (Success for data, Error for error events) on this side's runner.
class EventListener {
 public:
  EventListener(BinaryMessenger& messenger, std::string name);
  ~EventListener();
  void listen(std::function<void(MethodResult)> onEvent,
              std::function<void(MethodResult)> onListenResult = {});
  void cancel();

 private:
  BinaryMessenger* messenger_;
  std::string name_;
  bool listening_ = false;
};

}  // namespace messaging
