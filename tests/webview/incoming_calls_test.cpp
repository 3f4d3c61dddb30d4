// Calls from the host on the instance channel.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "controller_fixture.h"
#include "messaging/errors.h"

namespace webview_testing {
namespace {

// A call from the host and the kind of answer it must get. The name ends up in the test's name, so
// it has to be unique and free of spaces and punctuation.
struct IncomingCall {
  const char* name;
  const char* method;
  Value argument;
  MethodResult::Kind expectedAnswer;
};

// Makes gtest print the case's name in place of the struct's bytes.
void PrintTo(const IncomingCall& call, std::ostream* os) { *os << call.name; }

class IncomingCalls : public ControllerFixture,
                      public ::testing::WithParamInterface<IncomingCall> {};

TEST_P(IncomingCalls, HostReceivesTheAnswer) {
  // callUi throws if the UI side doesn't answer, so the controller is set up before the host calls
  // it.
  initializeController();
  const IncomingCall& c = GetParam();
  MethodResult answer = host.callUi(c.method, c.argument);
  EXPECT_EQ(answer.kind, c.expectedAnswer) << answer.errorCode;
  // A successful answer must also carry null; the other kinds are compared by kind alone.
  if (answer.kind == MethodResult::Kind::Success) {
    EXPECT_TRUE(answer.value.isNull());
  }
  // A failed call is answered to the host and must not be reported a second time as an unhandled
  // error.
  EXPECT_EQ(unhandled.count(), 0u) << ::testing::PrintToString(unhandled.messages());
}

// Any map will do as the argument, even an empty one, while null and a list are errors. Method
// names match by exact case, so "PermissionRequested" counts as unknown.
INSTANTIATE_TEST_SUITE_P(
    Calls, IncomingCalls,
    ::testing::Values(IncomingCall{"PermissionWithMap", "permissionRequested",
                                   Value(Map{{"kind", "camera"}, {"origin", "https://a.example"}}),
                                   MethodResult::Kind::Success},
                      IncomingCall{"PermissionWithEmptyMap", "permissionRequested", Value(Map{}),
                                   MethodResult::Kind::Success},
                      IncomingCall{"PermissionWithNull", "permissionRequested", Value(),
                                   MethodResult::Kind::Error},
                      IncomingCall{"PermissionWithList", "permissionRequested", Value(List{}),
                                   MethodResult::Kind::Error},
                      IncomingCall{"UnknownMethod", "foo", Value(Map{}),
                                   MethodResult::Kind::NotImplemented},
                      IncomingCall{"NameInOtherCase", "PermissionRequested", Value(Map{}),
                                   MethodResult::Kind::NotImplemented}),
    [](const ::testing::TestParamInfo<IncomingCall>& info) {
      return std::string(info.param.name);
    });

// Calls the controller's handler without the channel, to see the exception itself. Over the
// channel the same unknown method shows up only as NotImplemented, and a wrong argument only as
// Error.
TEST_F(ControllerFixture, UnknownIncomingCallFailsNamingTheMethod) {
  Outcome outcome = settle(access.onMethodCall({"foo", Value(Map{})}));
  const auto* error = testing_support::errorAs<messaging::MissingHandlerException>(outcome.error);
  ASSERT_NE(error, nullptr) << errorKind(outcome.error);
  EXPECT_STREQ(error->what(), "Unknown method foo");

  EXPECT_EQ(errorKind(settle(access.onMethodCall({"permissionRequested", Value("x")})).error),
            "TypeError");
}

}  // namespace
}  // namespace webview_testing
