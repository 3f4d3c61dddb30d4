/*
 * Carries a stream of events over one channel name. A listener registers its message handler and
 * then calls "listen"; the sending side makes a sink for that call, and the sink's events travel
 * back as envelopes under the same name. "cancel" switches the sink off. Each installed stream
 * handler keeps its current sink in a cell that its listen and cancel calls share.
 */
#include "messaging/event_channel.h"

#include <atomic>

namespace messaging {

namespace {

// Sends each event as an envelope, without asking for a reply. Stream code may hold the sink
// beyond the cancel, so a flag, not the sink's lifetime, decides whether it still sends.
class ChannelSink : public EventSink {
 public:
  ChannelSink(BinaryMessenger& messenger, std::string name)
      : messenger_(&messenger), name_(std::move(name)) {}

  void success(Value event) override {
    if (active_) messenger_->send(name_, encodeSuccessEnvelope(event));
  }
  void error(std::string code, std::optional<std::string> message, Value details) override {
    if (active_) messenger_->send(name_, encodeErrorEnvelope(code, message, details));
  }
  void deactivate() { active_ = false; }

 private:
  BinaryMessenger* messenger_;
  std::string name_;
  std::atomic<bool> active_{true};
};

}  // namespace

EventChannel::EventChannel(BinaryMessenger& messenger, std::string name)
    : messenger_(&messenger), name_(std::move(name)) {}

void EventChannel::setStreamHandler(ListenHandler onListen, CancelHandler onCancel) {
  MethodChannel channel(*messenger_, name_);
  if (!onListen) {
    channel.setMethodCallHandler({});
    return;
  }
  // The outer pointer is a cell shared by all copies of the handler, whose captures are const
  // during a call. The inner pointer is the current sink, null until the first listen.
  auto current = std::make_shared<std::shared_ptr<ChannelSink>>();
  channel.setMethodCallHandler(
      [messenger = messenger_, name = name_, current, onListen = std::move(onListen),
       onCancel = std::move(onCancel)](MethodCall call, MethodChannel::ResultCallback respond) {
        if (call.method == kEventListenMethod) {
          // A second listen without a cancel silences the earlier sink, so only the newest one
          // sends.
          if (*current) (*current)->deactivate();
          *current = std::make_shared<ChannelSink>(*messenger, name);
          // Runs before the answer, so events sent from inside onListen go out ahead of the listen
          // result.
          onListen(std::move(call.arguments), *current);
          respond(MethodResult::success());
        } else if (call.method == kEventCancelMethod) {
          if (*current) (*current)->deactivate();
          current->reset();
          if (onCancel) onCancel(std::move(call.arguments));
          respond(MethodResult::success());
        } else {
          respond(MethodResult::notImplemented());
        }
      });
}

EventListener::EventListener(BinaryMessenger& messenger, std::string name)
    : messenger_(&messenger), name_(std::move(name)) {}

EventListener::~EventListener() { cancel(); }

void EventListener::listen(std::function<void(MethodResult)> onEvent,
                           std::function<void(MethodResult)> onListenResult) {
  // Registered before "listen" goes out, so the first events already find a handler.
  messenger_->setMessageHandler(
      name_, [onEvent = std::move(onEvent)](Bytes message, BinaryMessenger::BinaryReply reply) {
        MethodResult event;
        try {
          ReplyEnvelope envelope = decodeEnvelope(message);
          event = envelope.isError ? MethodResult::error(std::move(envelope.errorCode),
                                                         std::move(envelope.errorMessage),
                                                         std::move(envelope.errorDetails))
                                   : MethodResult::success(std::move(envelope.result));
        } catch (const DecodeError& error) {
          event = MethodResult::error("malformed-event", std::string(error.what()));
        }
        reply(std::nullopt);
        // Called outside the try, so a DecodeError thrown by onEvent is not reported as a
        // malformed event.
        onEvent(std::move(event));
      });
  listening_ = true;
  MethodChannel(*messenger_, name_)
      .invokeMethod(kEventListenMethod, Value(), std::move(onListenResult));
}

void EventListener::cancel() {
  // Makes a repeated cancel, such as the destructor's after an explicit one, send nothing.
  if (!listening_) return;
  listening_ = false;
  messenger_->setMessageHandler(name_, {});
  MethodChannel(*messenger_, name_).invokeMethod(kEventCancelMethod, Value());
}

}  // namespace messaging
