/*
 * Bridges callback-based messaging channels to futures and streams. An outgoing call completes a
 * future from its reply, while an incoming call runs a handler whose future is turned back into a
 * reply; two helpers convert between results and exceptions for these paths. For events, the
 * stream controller's hooks start and cancel a messaging listener as stream listeners come and go.
 */
#include "async/channels.h"

namespace async {

namespace {

// Each kind other than NotImplemented is treated as an error, so callers must handle Success
// first.
std::exception_ptr errorFromResult(const messaging::MethodResult& result, const std::string& method,
                                   const std::string& channel) {
  if (result.kind == messaging::MethodResult::Kind::NotImplemented) {
    return std::make_exception_ptr(messaging::MissingHandlerException(
        "No implementation found for method " + method + " on channel " + channel));
  }
  return std::make_exception_ptr(
      messaging::PlatformException(result.errorCode, result.errorMessage, result.errorDetails));
}

messaging::MethodResult resultFromError(std::exception_ptr error) {
  try {
    // Rethrowing lets the catch clauses sort the error by type; the pointer must not be null.
    std::rethrow_exception(error);
  } catch (const messaging::MissingHandlerException&) {
    return messaging::MethodResult::notImplemented();
  } catch (const messaging::PlatformException& e) {
    return messaging::MethodResult::error(e.code(), e.message(), e.details());
  } catch (const std::exception& e) {
    return messaging::MethodResult::error("error", std::string(e.what()));
  } catch (...) {
    return messaging::MethodResult::error("error", std::string("unknown exception"));
  }
}

}  // namespace

// A messenger passed in is not owned and must outlive its use here.
MethodChannel::MethodChannel(std::string name, messaging::BinaryMessenger* messenger)
    : name_(std::move(name)), messenger_(messenger) {}

messaging::BinaryMessenger& MethodChannel::messenger() const {
  return messenger_ ? *messenger_ : messaging::uiMessenger();
}

Future<messaging::Value> MethodChannel::invokeMethod(const std::string& method,
                                                     messaging::Value arguments) const {
  // The callback holds a copy of the completer that shares its state with the returned future, so
  // the reply may come after this function returns. It also copies the method and channel names,
  // as the messaging channel below is a temporary.
  Completer<messaging::Value> completer;
  messaging::MethodChannel(messenger(), name_)
      .invokeMethod(method, std::move(arguments),
                    [completer, method, channel = name_](messaging::MethodResult result) mutable {
                      if (result.kind == messaging::MethodResult::Kind::Success) {
                        completer.complete(std::move(result.value));
                      } else {
                        completer.completeError(errorFromResult(result, method, channel));
                      }
                    });
  return completer.future();
}

void MethodChannel::setMethodCallHandler(Handler handler) const {
  messaging::MethodChannel channel(messenger(), name_);
  // Wrapping an empty handler would leave a callable registered that answers calls with an error,
  // so removal passes on an empty function.
  if (!handler) {
    channel.setMethodCallHandler({});
    return;
  }
  channel.setMethodCallHandler(
      [handler = std::move(handler)](messaging::MethodCall call,
                                     messaging::MethodChannel::ResultCallback respond) {
        Future<messaging::Value> answer;
        // Covers only what the handler throws before returning its future; later failures reach
        // the error callback of listen() below.
        try {
          answer = handler(call);
        } catch (...) {
          respond(resultFromError(std::current_exception()));
          return;
        }
        // The future may finish after this lambda has returned, so both callbacks keep their own
        // copy of `respond`.
        answer.listen(
            [respond](const messaging::Value& value) {
              respond(messaging::MethodResult::success(value));
            },
            [respond](std::exception_ptr error) { respond(resultFromError(error)); });
      });
}

EventChannel::EventChannel(std::string name, messaging::BinaryMessenger* messenger)
    : name_(std::move(name)), messenger_(messenger) {}

Stream<messaging::Value> EventChannel::receiveBroadcastStream() const {
  // Each call makes a separate controller and listener, so listeners share one start call only by
  // sharing the returned stream.
  auto controller = StreamController<messaging::Value>::broadcast();
  // Looked up when the stream is created, not when it is first listened to.
  messaging::BinaryMessenger& messenger = messenger_ ? *messenger_ : messaging::uiMessenger();
  auto listener = std::make_shared<messaging::EventListener>(messenger, name_);
  // The source holds these hooks, so they refer to it weakly; while it is listened to, the
  // messenger's handler holds it, as an active subscription must outlive its listener's handle.
  auto target = controller.weak();
  controller.setListenHooks(
      [listener, target, name = name_] {
        auto source = target.lock();
        if (!source) return;
        listener->listen(
            [source = *source](messaging::MethodResult event) mutable {
              if (event.kind == messaging::MethodResult::Kind::Success) {
                source.add(std::move(event.value));
              } else {
                source.addError(messaging::PlatformException(event.errorCode, event.errorMessage,
                                                             event.errorDetails));
              }
            },
            [target, name](messaging::MethodResult result) {
              // A successful start adds nothing to the stream; a failed one appears there as an
              // error, provided the controller still exists.
              if (result.kind == messaging::MethodResult::Kind::Success) return;
              if (auto source = target.lock()) {
                source->addError(errorFromResult(result, messaging::kEventListenMethod, name));
              }
            });
      },
      [listener] { listener->cancel(); });
  return controller.stream();
}

}  // namespace async
