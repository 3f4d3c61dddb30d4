#pragma once

// The benchmarks' calls on the host's channels, made as the UI side makes them: each waits for
// its answer, and a missing or failed answer ends the benchmark through `fail`.

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <string>

#include "messaging/method_channel.h"
#include "protocol/webview_protocol.h"

namespace bench {

using Fail = void (*)(const std::string& why);

inline messaging::MethodResult callAndWait(messaging::BinaryMessenger& ui,
                                           const std::string& channel, const std::string& method,
                                           messaging::Value arguments,
                                           std::chrono::milliseconds timeout, Fail fail) {
  messaging::MethodChannel methodChannel(ui, channel);
  auto promise = std::make_shared<std::promise<messaging::MethodResult>>();
  auto future = promise->get_future();
  methodChannel.invokeMethod(method, std::move(arguments), [promise](messaging::MethodResult r) {
    promise->set_value(std::move(r));
  });
  if (future.wait_for(timeout) != std::future_status::ready) fail(method + " got no reply");
  return future.get();
}

// A command on a view's instance channel that must succeed.
inline void commandAndWait(messaging::BinaryMessenger& ui, std::int64_t textureId,
                           const char* method, messaging::Value arguments,
                           std::chrono::milliseconds timeout, Fail fail) {
  const messaging::MethodResult reply = callAndWait(ui, protocol::instanceChannelName(textureId),
                                                    method, std::move(arguments), timeout, fail);
  if (reply.kind != messaging::MethodResult::Kind::Success) fail(std::string(method) + " failed");
}

}  // namespace bench
