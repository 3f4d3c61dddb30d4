/*
 * Turns DevTools replies into the outcomes a UI command waits for. sendAll joins several replies
 * into one status, while replyWhenDone wraps a UI callback and uses resultForDevToolsError to map
 * a failure to the UI's error codes.
 */
#include "host/webview/devtools_calls.h"

#include <memory>
#include <optional>

#include "protocol/webview_protocol.h"

namespace host {

void sendAll(DevToolsSession& session, std::vector<DevToolsCommand> commands,
             std::function<void(base::Status)> done) {
  // Without commands no reply would ever come to run `done`.
  if (commands.empty()) {
    done(base::Status::success());
    return;
  }
  struct Join {
    std::size_t remaining;
    base::Status outcome;  // the first error, if any
    std::function<void(base::Status)> done;
  };
  // The callbacks share ownership, so the state lives until the last reply. The count is complete
  // before the first send; an early reply therefore cannot finish the join.
  auto join = std::make_shared<Join>(Join{commands.size(), {}, std::move(done)});
  for (auto& [method, params] : commands) {
    session.send(method, std::move(params), [join](base::Result<Json> reply) {
      // First in order of arrival, not of sending; later errors are dropped.
      if (!reply && join->outcome.ok()) join->outcome = reply.error();
      if (--join->remaining > 0) return;
      join->done(std::move(join->outcome));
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
  return [respond = std::move(respond)](base::Result<Json> reply) {
    respond(reply ? messaging::MethodResult::success() : resultForDevToolsError(reply.error()));
  };
}

}  // namespace host
