// initialize against a scripted host: the replies it accepts, the ones it refuses, and what
// `ready`, `textureId`, the value and the channels look like afterwards.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "controller_fixture.h"
#include "messaging/errors.h"

namespace webview_testing {
namespace {

// Nothing has started yet, so the accessor itself throws instead of returning a future that fails
// later. The texture id of 0 and the uninitialized value are the starting state that the failing
// replies further down must also leave behind.
TEST_F(ControllerFixture, ReadingReadyBeforeInitializeFailsAtOnceNamingTheCompleter) {
  try {
    (void)controller.ready();
    // FAIL records the failure and returns from the test. An exception of another type would pass
    // the handler below and be reported by the test framework.
    FAIL() << "ready() must fail before initialize()";
  } catch (const messaging::NotInitializedError& error) {
    EXPECT_EQ(error.field(), "_creatingCompleter");
  }
  EXPECT_EQ(controller.textureId(), 0);
  EXPECT_FALSE(controller.value()->initialized());
}

// Follows one successful initialize from the call to working channels. It pins the order seen from
// outside: the value turns initialized and notifies its listeners first, and ready completes after
// that.
TEST_F(ControllerFixture, TextureIdSevenOpensBothChannelsAndMarksInitializedBeforeReady) {
  // Gets one entry per notification, so the later comparison with a single false proves two things
  // at once: the listeners ran exactly once, and ready was still pending at that moment.
  std::vector<bool> readyCompletedWhenNotified;
  controller.addListener([&] {
    EXPECT_TRUE(controller.value()->initialized());
    readyCompletedWhenNotified.push_back(controller.ready().isCompleted());
  });

  auto initializing = controller.initialize();
  auto ready = controller.ready();  // readable as soon as initialize has been called
  // The event loop has not run since the call, so no reply can have been handled yet.
  EXPECT_FALSE(ready.isCompleted());
  bool initializedWhenReady = false;
  // Samples the value at the moment ready completes; reading it after settle would not show which
  // of the two came first.
  ready.listen([&] { initializedWhenReady = controller.value()->initialized(); });

  Outcome outcome = settle(initializing);
  ASSERT_TRUE(outcome.settled);
  EXPECT_EQ(outcome.error, nullptr) << async::describe(outcome.error);
  // The subscription travels to the host as a message of its own, so it may arrive after
  // initialize has settled; the checks on received calls below depend on this wait.
  ASSERT_TRUE(testing_support::runUntil([&] { return host.isListenedTo(); }));
  EXPECT_TRUE(initializedWhenReady);
  EXPECT_EQ(readyCompletedWhenNotified, std::vector<bool>{false});
  EXPECT_EQ(controller.textureId(), 7);

  ASSERT_EQ(host.controlCalls().size(), 1u);
  EXPECT_EQ(host.controlCalls()[0].method, "initialize");
  EXPECT_TRUE(host.controlCalls()[0].arguments.isNull());
  EXPECT_EQ(host.received({"listen"}).size(), 1u);  // subscribed on "<base>/7/events", once

  // Commands and incoming calls use "<base>/7".
  EXPECT_EQ(settle(controller.reload()).error, nullptr);
  ASSERT_EQ(host.commands().size(), 1u);
  EXPECT_EQ(host.commands()[0].method, "reload");
  // A success answer shows that the controller has a handler on its own channel for calls coming
  // from the host.
  EXPECT_EQ(host.callUi("permissionRequested", Value(Map{})).kind, MethodResult::Kind::Success);
  EXPECT_EQ(unhandled.count(), 0u) << ::testing::PrintToString(unhandled.messages());
}

// The id needs more than 32 bits: cut down to an unsigned 32-bit number, 123456789012 would become
// 3197704724, and the controller would talk on channels where this host does not listen.
TEST_F(ControllerFixture, TextureIdBeyondThirtyTwoBitsNamesTheChannelsInDecimal) {
  testing_support::FakeWebviewHost wideHost(messenger.host(),
                                            123456789012);  // takes over the control channel
  Outcome outcome = settle(controller.initialize());
  EXPECT_EQ(outcome.error, nullptr) << async::describe(outcome.error);
  EXPECT_EQ(controller.textureId(), 123456789012);
  ASSERT_TRUE(testing_support::runUntil([&] { return wideHost.isListenedTo(); }));
  EXPECT_EQ(settle(controller.goBack()).error, nullptr);
  ASSERT_EQ(wideHost.commands().size(), 1u);
  EXPECT_EQ(wideHost.commands()[0].method, "goBack");
  // The fixture's own host still exists beside the wide one; it must see no command, because the
  // channel name contains the id.
  EXPECT_EQ(host.commands().size(), 0u);
}

// An error answer from the host reaches both futures, unlike the malformed replies further down,
// which fail initialize and leave ready pending.
TEST_F(ControllerFixture, RefusalFailsReadyAndInitializeWithTheSameHostError) {
  host.answerInitializeWith(MethodResult::error("E_CREATE", std::string("cannot create")));
  auto initializing = controller.initialize();
  // Taken before the loop runs, so this future exists before the refusal arrives.
  auto ready = controller.ready();
  Outcome initializeOutcome = settle(initializing);
  Outcome readyOutcome = settle(ready);

  ASSERT_TRUE(initializeOutcome.settled);
  ASSERT_TRUE(readyOutcome.settled);
  const auto* error = errorAs<messaging::PlatformException>(initializeOutcome.error);
  ASSERT_NE(error, nullptr) << errorKind(initializeOutcome.error);
  EXPECT_EQ(error->code(), "E_CREATE");
  EXPECT_EQ(error->message(), std::optional<std::string>("cannot create"));
  // Compares addresses, not contents: errorAs yields a pointer to the exception object, and equal
  // pointers mean that both futures hold one shared exception. The two outcomes keep that object
  // alive during the comparison.
  EXPECT_EQ(errorAs<messaging::PlatformException>(readyOutcome.error), error)
      << "ready fails with the very error object";

  // Lets any message still queued arrive, so that the checks for missing effects below are not
  // passed merely by looking too early.
  drainEvents();
  EXPECT_FALSE(controller.value()->initialized());
  EXPECT_EQ(controller.textureId(), 0);
  EXPECT_TRUE(host.received({"listen"}).empty());
  // Without a texture id there is no channel for commands, so a command after a refused initialize
  // fails in the same way as one issued before it.
  EXPECT_EQ(errorKind(settle(controller.reload()).error), "NotInitializedError");
  EXPECT_EQ(unhandled.count(), 0u) << ::testing::PrintToString(unhandled.messages());
}

// Replies that fail initialize alone: `ready` never settles and no channel opens.
struct BadReply {
  // Also becomes the suffix of the generated test name, so it must be unique in the table and
  // consist of letters, digits or underscores.
  const char* name;
  std::optional<MethodResult> answer;  // nullopt: nothing answers on the control channel
  // Compared with the text from errorKind, so the spelling has to match one of its names exactly.
  const char* expectedError;
};

// The test framework finds this overload through the argument's namespace and uses it in its
// messages; otherwise it would print the raw bytes of the struct.
void PrintTo(const BadReply& reply, std::ostream* os) { *os << reply.name; }

// Joins the fixture with the parameter, so each row of the table runs with a fresh messenger, host
// and controller.
class InitializeBadReply : public ControllerFixture,
                           public ::testing::WithParamInterface<BadReply> {};

// Runs one row: sets up the reply, starts initialize, then checks that the named error came out
// and that nothing else changed.
TEST_P(InitializeBadReply, FailsInitializeOnlyAndLeavesReadyPending) {
  const BadReply& c = GetParam();
  if (c.answer) {
    host.answerInitializeWith(*c.answer);
  } else {
    // With no handler on the control channel the call itself cannot be answered, which must end in
    // an error and not in a future that hangs.
    host.removeControlChannel();
  }
  auto initializing = controller.initialize();
  auto ready = controller.ready();
  Outcome outcome = settle(initializing);
  ASSERT_TRUE(outcome.settled);
  EXPECT_EQ(errorKind(outcome.error), c.expectedError) << async::describe(outcome.error);

  drainEvents();
  // Checked after the drain, so a late completion or failure of ready would have shown by now.
  EXPECT_FALSE(ready.isCompleted());
  EXPECT_FALSE(controller.value()->initialized());
  EXPECT_EQ(controller.textureId(), 0);
  EXPECT_TRUE(host.received({"listen"}).empty());
  EXPECT_EQ(errorKind(settle(controller.reload()).error), "NotInitializedError");
  EXPECT_TRUE(host.commands().empty());
  EXPECT_EQ(unhandled.count(), 0u) << ::testing::PrintToString(unhandled.messages());
}

// The rows go from a wrong outer shape to a wrong entry inside the map. The id is taken strictly
// as an integer: 7.0 is refused although it is a whole number, and the text "7" is not parsed. A
// missing entry and a null one give the same TypeError, while a null reply as a whole gives
// NullValueError.
INSTANTIATE_TEST_SUITE_P(
    Replies, InitializeBadReply,
    ::testing::Values(
        BadReply{"Null", MethodResult::success(Value()), "NullValueError"},
        BadReply{"BareInteger", MethodResult::success(Value(7)), "TypeError"},
        BadReply{"List", MethodResult::success(Value(List{7})), "TypeError"},
        BadReply{"WholeDouble", MethodResult::success(Value(Map{{"textureId", 7.0}})), "TypeError"},
        BadReply{"MissingTextureId", MethodResult::success(Value(Map{{"id", 7}})), "TypeError"},
        BadReply{"TextTextureId", MethodResult::success(Value(Map{{"textureId", "7"}})),
                 "TypeError"},
        BadReply{"NullTextureId", MethodResult::success(Value(Map{{"textureId", nullptr}})),
                 "TypeError"},
        BadReply{"NotImplemented", MethodResult::notImplemented(), "MissingHandlerException"},
        BadReply{"NoHost", std::nullopt, "MissingHandlerException"}),
    [](const ::testing::TestParamInfo<BadReply>& info) { return std::string(info.param.name); });

// The id sits between a list and a null entry, neither of which may disturb reading it; a host can
// therefore add entries to its reply without breaking initialize.
TEST_F(ControllerFixture, OtherEntriesOfTheReplyAreIgnored) {
  host.answerInitializeWith(
      MethodResult::success(Value(Map{{"extra", List{1, 2}}, {"textureId", 7}, {"z", nullptr}})));
  initializeController();
  EXPECT_EQ(controller.textureId(), 7);
  EXPECT_TRUE(controller.value()->initialized());
}

// The reply arrives when its controller is already gone. The pending future must still settle,
// here with a logic_error, and no event subscription may be opened for the dead object.
TEST_F(ControllerFixture, ControllerDestroyedWhileInitializingIsLeftAlone) {
  host.hold("initialize");
  auto doomed = std::make_unique<webview::WebviewController>();
  auto initializing = doomed->initialize();
  // Waits until the host holds the call; otherwise the controller could be destroyed before the
  // request was delivered, which is a different case.
  ASSERT_TRUE(testing_support::runUntil([&] { return host.controlCalls().size() == 1; }));
  doomed.reset();
  ASSERT_TRUE(host.release("initialize"));
  Outcome outcome = settle(initializing);
  ASSERT_TRUE(outcome.settled);
  EXPECT_NE(testing_support::errorAs<std::logic_error>(outcome.error), nullptr);
  EXPECT_TRUE(host.received({"listen"}).empty());
}

// The counters are read right after setValue without running the event loop, so the expectations
// hold only if listeners are called inside setValue. The first change brings the counters to 1 and
// 1, the second to 1 and 2.
TEST_F(ControllerFixture, ValueListenersRunSynchronouslyOnEveryFreshValue) {
  int first = 0, second = 0;
  const int firstToken = controller.addListener([&] { ++first; });
  controller.addListener([&] {
    ++second;
    // Runs again on the second change, when the token is already gone, so removing a listener
    // twice has to be harmless.
    controller.removeListener(firstToken);  // takes effect from the next change
  });
  auto same = controller.value();
  // Passing back the pointer that is already stored must notify nobody.
  controller.setValue(same);
  EXPECT_EQ(first + second, 0) << "the same object is no change";

  controller.setValue(std::make_shared<const webview::WebviewValue>(false));
  EXPECT_EQ(first, 1) << "equal contents still notify: values compare by identity";
  EXPECT_EQ(second, 1);
  // copyWith returns a new object, so this counts as a change as well.
  controller.setValue(controller.value()->copyWith(true));
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 2);
  EXPECT_TRUE(controller.value()->initialized());
  EXPECT_FALSE(same->initialized()) << "copyWith leaves the original alone";
}

}  // namespace
}  // namespace webview_testing
