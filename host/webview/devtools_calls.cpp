#include "host/webview/devtools_calls.h"

#include <memory>
#include <optional>

#include "protocol/webview_protocol.h"

namespace host {

void sendAll(DevToolsSession& session, std::vector<DevToolsCommand> commands,
             std::function<void(const CdpError* error)> done) {
  if (commands.empty()) {
    done(nullptr);
    return;
  }
  struct Join {
    std::size_t remaining;
    std::optional<CdpError> firstError;
    std::function<void(const CdpError*)> done;
  };
  auto join = std::make_shared<Join>(Join{commands.size(), std::nullopt, std::move(done)});
  for (auto& [method, params] : commands) {
    session.send(method, std::move(params), [join](const Json*, const CdpError* error) {
      if (error != nullptr && !join->firstError) join->firstError = *error;
      if (--join->remaining > 0) return;
      join->done(join->firstError ? &*join->firstError : nullptr);
    });
  }
}

messaging::MethodResult resultForDevToolsError(const base::Error& error) {
  switch (error.code) {
    case base::ErrorCode::kClosed:
      return messaging::MethodResult::error(protocol::error_code::kBrowserClosed, error.message);
    case base::ErrorCode::kInvalidArgument:
      return messaging::MethodResult::error(protocol::error_code::kBadArguments, error.message);
    default:
      return messaging::MethodResult::error(protocol::error_code::kBrowserError, error.message);
  }
}

CommandCallback replyWhenDone(messaging::MethodChannel::ResultCallback respond) {
  return [respond = std::move(respond)](const Json*, const CdpError* error) {
    respond(error != nullptr ? resultForDevToolsError(*error) : messaging::MethodResult::success());
  };
}

}  // namespace host
