/*
 * Turns method calls and their outcomes into channel messages and back. A call is encoded and
 * sent; the other side decodes it, runs the handler and encodes the result, which the caller's
 * callback receives as a MethodResult. Success and Error travel as envelopes and NotImplemented as
 * an empty reply. Bytes that cannot be decoded become Error results instead of exceptions.
 */
#include "messaging/method_channel.h"

namespace messaging {

MethodResult MethodResult::success(Value value) {
  MethodResult result;
  result.value = std::move(value);
  return result;
}

MethodResult MethodResult::error(std::string code, std::optional<std::string> message,
                                 Value details) {
  MethodResult result;
  result.kind = Kind::Error;
  result.errorCode = std::move(code);
  result.errorMessage = std::move(message);
  result.errorDetails = std::move(details);
  return result;
}

MethodResult MethodResult::notImplemented() {
  MethodResult result;
  result.kind = Kind::NotImplemented;
  return result;
}

namespace {

// Merges two cases into NotImplemented: no reply bytes at all, when no handler is registered for
// the channel, and an empty reply, when a handler does not know the method.
MethodResult resultFromReply(const std::optional<Bytes>& reply) {
  if (!reply) return MethodResult::notImplemented();
  // An empty reply is the other side's "not implemented" answer.
  if (reply->empty()) return MethodResult::notImplemented();
  try {
    ReplyEnvelope envelope = decodeEnvelope(*reply);
    if (!envelope.isError) return MethodResult::success(std::move(envelope.result));
    return MethodResult::error(std::move(envelope.errorCode), std::move(envelope.errorMessage),
                               std::move(envelope.errorDetails));
  } catch (const DecodeError& error) {
    return MethodResult::error("malformed-reply", error.what());
  }
}

Bytes replyFromResult(const MethodResult& result) {
  switch (result.kind) {
    case MethodResult::Kind::Success:
      return encodeSuccessEnvelope(result.value);
    case MethodResult::Kind::Error:
      return encodeErrorEnvelope(result.errorCode, result.errorMessage, result.errorDetails);
    case MethodResult::Kind::NotImplemented:
      break;
  }
  // No bytes cannot be mistaken for an envelope, which has at least its status byte.
  // resultFromReply depends on this.
  return {};
}

}  // namespace

MethodChannel::MethodChannel(BinaryMessenger& messenger, std::string name)
    : messenger_(&messenger), name_(std::move(name)) {}

void MethodChannel::invokeMethod(const std::string& method, Value arguments,
                                 ResultCallback onResult) {
  // Encoded before send, on the calling thread, so the arguments are no longer needed once this
  // returns.
  Bytes message = encodeMethodCall(MethodCall{method, std::move(arguments)});
  // Stays empty without onResult, which tells the messenger that no reply is wanted.
  BinaryMessenger::BinaryReply reply;
  if (onResult) {
    reply = [onResult = std::move(onResult)](std::optional<Bytes> bytes) {
      onResult(resultFromReply(bytes));
    };
  }
  messenger_->send(name_, std::move(message), std::move(reply));
}

void MethodChannel::setMethodCallHandler(Handler handler) {
  if (!handler) {
    messenger_->setMessageHandler(name_, {});
    return;
  }
  messenger_->setMessageHandler(
      name_, [handler = std::move(handler)](Bytes message, BinaryMessenger::BinaryReply reply) {
        // Declared outside the try so that the handler can run after it. A DecodeError thrown by
        // the handler itself is then not answered as "malformed-call".
        MethodCall call;
        try {
          call = decodeMethodCall(message);
        } catch (const DecodeError& error) {
          reply(encodeErrorEnvelope("malformed-call", std::string(error.what()), Value()));
          return;
        }
        // The callback owns the reply function, so the handler may keep it and answer after
        // returning.
        handler(std::move(call), [reply = std::move(reply)](MethodResult result) {
          reply(replyFromResult(result));
        });
      });
}

}  // namespace messaging
