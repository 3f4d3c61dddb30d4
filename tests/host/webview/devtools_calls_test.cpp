/*
 * Checks how a failed DevTools call becomes an error result for the method channel: a closed
 * connection and an invalid argument get codes of their own, while refusal, timeout and system
 * errors share kBrowserError.
 */
#include "host/webview/devtools_calls.h"

#include <gtest/gtest.h>

#include "protocol/webview_protocol.h"

namespace host {
namespace {

TEST(ResultForDevToolsError, MapsEachErrorCodeToTheChannelsCode) {
  namespace code = protocol::error_code;
  const struct {
    base::ErrorCode error;
    const char* channelCode;
  } cases[] = {
      {base::ErrorCode::kClosed, code::kBrowserClosed},
      {base::ErrorCode::kInvalidArgument, code::kBadArguments},
      {base::ErrorCode::kRefused, code::kBrowserError},
      {base::ErrorCode::kTimeout, code::kBrowserError},
      {base::ErrorCode::kSystem, code::kBrowserError},
  };
  for (const auto& c : cases) {
    const auto result =
        resultForDevToolsError(base::Error{c.error, "what happened", "Page.navigate", -32000});
    EXPECT_EQ(result.kind, messaging::MethodResult::Kind::Error);
    EXPECT_EQ(result.errorCode, c.channelCode);
    // The match is exact: the method name and the number given to the error stay out of the
    // message.
    EXPECT_EQ(result.errorMessage, "what happened");
  }
}

}  // namespace
}  // namespace host
