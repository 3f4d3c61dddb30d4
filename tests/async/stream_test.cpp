/*
 * Tests stream controllers in their two forms, broadcast and single-subscription. Events pass from
 * add or addError through a queue to the listeners, which are called when the event loop is
 * drained. The forms differ in what happens while nobody listens: broadcast drops events, and
 * single-subscription holds them up to a bound. Errors without a handler, and exceptions thrown by
 * listeners, go to the unhandled-error sink.
 */
#include "async/stream.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "event_loop_helpers.h"

namespace {

using async::StreamController;
using testing_support::drainEvents;
using testing_support::UnhandledErrors;

TEST(Stream, BroadcastDropsEventsWithoutListenersAndDeliversLaterInOrder) {
  auto controller = StreamController<int>::broadcast();
  controller.add(1);  // nobody listens: lost
  std::vector<int> first, second;
  auto a = controller.stream().listen([&](int v) { first.push_back(v); });
  auto b = controller.stream().listen([&](int v) { second.push_back(v); });
  controller.add(2);
  controller.add(3);
  EXPECT_TRUE(first.empty()) << "delivery must not happen inside add()";
  drainEvents();
  EXPECT_EQ(first, (std::vector<int>{2, 3}));
  EXPECT_EQ(second, (std::vector<int>{2, 3}));
}

// Holding events lets a producer start before its consumer is attached without losing the first
// ones.
TEST(Stream, SingleSubscriptionHoldsEventsUntilItsListenerThenKeepsOrder) {
  auto controller = StreamController<int>::singleSubscription();
  controller.add(1);
  controller.add(2);
  std::vector<int> seen;
  auto sub = controller.stream().listen([&](int v) { seen.push_back(v); });
  // Added while 1 and 2 are still waiting to be delivered; it has to queue behind them instead of
  // overtaking them.
  controller.add(3);
  EXPECT_TRUE(seen.empty());
  drainEvents();
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
  // A second listener is refused with an exception, even on a stream object fetched anew from the
  // controller.
  EXPECT_THROW(controller.stream().listen([](int) {}), std::logic_error);
}

TEST(Stream, SingleSubscriptionBoundDropsOldestFirst) {
  // With room for three, adding 1 to 10 pushes out the oldest each time the bound is passed, so 8,
  // 9 and 10 remain.
  auto controller = StreamController<int>::singleSubscription(3);
  for (int i = 1; i <= 10; ++i) controller.add(i);
  EXPECT_EQ(controller.heldCount(), 3u);
  std::vector<int> seen;
  auto sub = controller.stream().listen([&](int v) { seen.push_back(v); });
  drainEvents();
  EXPECT_EQ(seen, (std::vector<int>{8, 9, 10}));

  // Without an argument the default bound applies. The number of events added here has to stay at
  // or above that bound, or the count below would not reach it.
  auto defaultBound = StreamController<int>::singleSubscription();
  for (int i = 0; i < 10000; ++i) defaultBound.add(i);
  EXPECT_EQ(defaultBound.heldCount(), async::kDefaultMaxHeldEvents);
}

TEST(Stream, CancelStopsEventsAlreadyQueued) {
  auto controller = StreamController<int>::broadcast();
  std::vector<int> seen;
  auto sub = controller.stream().listen([&](int v) { seen.push_back(v); });
  controller.add(1);
  // The value 1 is already queued at this point. Cancelling must suppress it as well, so an owner
  // can cancel and then free what the listener refers to.
  sub.cancel();
  controller.add(2);
  drainEvents();
  EXPECT_TRUE(seen.empty());
  EXPECT_FALSE(controller.hasListener());
}

// One failure must not end a subscription: an error event and a throwing listener come first, and
// the value 3 must still arrive.
TEST(Stream, UnhandledErrorEventsAndThrowingListenersReachTheSinkAndStayActive) {
  UnhandledErrors errors;
  auto controller = StreamController<int>::broadcast();
  std::vector<int> seen;
  auto sub = controller.stream().listen([&](int v) {
    // The throw happens while the loop is delivering, so it has to be caught there and passed to
    // the sink instead of unwinding through the event loop.
    if (v == 2) throw std::runtime_error("listener failed");
    seen.push_back(v);
  });
  controller.addError(std::runtime_error("error event"));
  controller.add(2);
  controller.add(3);
  drainEvents();
  // The sink sees the failures in the order of the events that caused them.
  EXPECT_EQ(errors.messages(), (std::vector<std::string>{"error event", "listener failed"}));
  EXPECT_EQ(seen, std::vector<int>{3});
  EXPECT_TRUE(sub.isActive());
}

TEST(Stream, ErrorHandlerReceivesErrorEvents) {
  UnhandledErrors errors;
  auto controller = StreamController<int>::singleSubscription();
  // Sent before anyone listens: errors are held like values, and the sink must not receive this
  // one while it waits for a listener.
  controller.addError(std::runtime_error("held error"));
  std::vector<std::string> seen;
  auto sub = controller.stream().listen(
      [](int) {}, [&](std::exception_ptr e) { seen.push_back(async::describe(e)); });
  drainEvents();
  EXPECT_EQ(seen, std::vector<std::string>{"held error"});
  EXPECT_EQ(errors.count(), 0u);
}

}  // namespace
