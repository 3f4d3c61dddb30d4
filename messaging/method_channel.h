#pragma once

#include <functional>
#include <optional>
#include <string>

#include "messaging/codec.h"
#include "messaging/messenger.h"

namespace messaging {

// The outcome of one method call.
struct MethodResult {
  enum class Kind { Success, Error, NotImplemented };
  Kind kind = Kind::Success;
  Value value;  // the result, for Success
  std::string errorCode;
  std::optional<std::string> errorMessage;
  Value errorDetails;

  static MethodResult success(Value value = {});
  static MethodResult error(std::string code, std::optional<std::string> message = std::nullopt,
                            Value details = {});
  static MethodResult notImplemented();
};

// A named method channel with a callback API, usable from any side and thread.
class MethodChannel {
 public:
  using ResultCallback = std::function<void(MethodResult)>;
  // The handler answers through `respond` exactly once, from any thread.
  using Handler = std::function<void(MethodCall call, ResultCallback respond)>;

  MethodChannel(BinaryMessenger& messenger, std::string name);
  const std::string& name() const { return name_; }
  BinaryMessenger& messenger() const { return *messenger_; }

  // Sends at once; onResult runs later on this side's runner. A reply that cannot be decoded
  // gives an Error result with the code "malformed-reply".
  void invokeMethod(const std::string& method, Value arguments, ResultCallback onResult = {});
  // An empty handler removes it. A call that cannot be decoded is answered with "malformed-call".
  void setMethodCallHandler(Handler handler);

 private:
  BinaryMessenger* messenger_;
  std::string name_;
};

}  // namespace messaging
