/*
 * Tests the future and completer pair, both through listen and then callbacks and through
 * coroutines that await or return futures. A completer sets the value or error, and whatever waits
 * on its future is resumed from the event loop, not inside the completing call. Each test
 * therefore completes, drains the loop and then checks. Errors that no handler takes go to a
 * process-wide sink, which UnhandledErrors records for as long as it is in scope.
 */
#include "async/future.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "event_loop_helpers.h"

namespace {

using async::Completer;
using async::Future;
using testing_support::drainEvents;
using testing_support::UnhandledErrors;

// Checks deferral in both orders, listening before completion and after it, so callers can rely on
// their callback not running in the middle of their own code.
TEST(Future, CallbacksRunLaterNeverInsideCompleteOrListen) {
  Completer<int> completer;
  std::vector<int> seen;
  completer.future().listen([&](int v) { seen.push_back(v); });
  completer.complete(5);
  EXPECT_TRUE(seen.empty());
  drainEvents();
  EXPECT_EQ(seen, std::vector<int>{5});

  // Listening to an already completed future is also deferred.
  completer.future().listen([&](int v) { seen.push_back(v + 1); });
  EXPECT_EQ(seen.size(), 1u);
  drainEvents();
  EXPECT_EQ(seen, (std::vector<int>{5, 6}));
}

TEST(Future, SeveralPartiesAwaitOneFuture) {
  Completer<void> ready;
  std::vector<std::string> order;
  // The name is taken by value so that the coroutine keeps its own copy across the suspension. The
  // lambda itself has to stay a named local, because a suspended coroutine still reaches its
  // captures through the lambda object.
  auto waiter = [&](std::string name) -> Future<void> {
    co_await ready.future();
    order.push_back(name);
  };
  auto a = waiter("a");
  auto b = waiter("b");
  auto c = waiter("c");
  drainEvents();
  EXPECT_TRUE(order.empty());
  ready.complete();
  drainEvents();
  // Waiters resume in the order in which they began to wait.
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(a.isCompleted() && b.isCompleted() && c.isCompleted());
}

TEST(Future, CoroutineRunsSynchronouslyUntilFirstAwaitAndPropagatesErrors) {
  Completer<int> input;
  bool started = false;
  auto doubled = [&]() -> Future<int> {
    started = true;
    int v = co_await input.future();
    if (v < 0) throw std::runtime_error("negative");
    co_return v * 2;
  };
  auto ok = doubled();
  // The flag is set before anything is drained, which proves that the body starts inside the call
  // and runs up to its first co_await.
  EXPECT_TRUE(started);
  input.complete(21);
  int result = 0;
  // Attached after the input was completed, yet still in time, since the coroutine resumes during
  // the drain: 21 comes in and 42 goes out.
  ok.listen([&](int v) { result = v; });
  drainEvents();
  EXPECT_EQ(result, 42);

  Completer<int> failing;
  // Has no try block, so the awaited error leaves the coroutine body as an exception and becomes
  // the failure of the returned future.
  auto rethrows = [&]() -> Future<int> { co_return co_await failing.future(); };
  auto f = rethrows();
  failing.completeError(std::logic_error("boom"));
  std::string error;
  f.listen([](int) {}, [&](std::exception_ptr e) { error = async::describe(e); });
  drainEvents();
  EXPECT_EQ(error, "boom");
}

TEST(Future, ThenMapsValuesFlattensFuturesAndPropagatesFailures) {
  Completer<int> source;
  Completer<std::string> inner;
  // Source value 1 becomes 2 here. The next callback returns a future itself, and its result is a
  // future of the string, not a future of a future.
  auto mapped = source.future().then([](int v) { return v + 1; });
  auto flattened = mapped.then([&](int) { return inner.future(); });
  std::string got;
  flattened.listen([&](const std::string& s) { got = s; });
  source.complete(1);
  drainEvents();
  EXPECT_TRUE(mapped.isCompleted());
  // The callback has run, but the flattened future still waits for the inner one to complete.
  EXPECT_FALSE(flattened.isCompleted());
  inner.complete(std::string("done"));
  drainEvents();
  EXPECT_EQ(got, "done");

  UnhandledErrors errors;
  Completer<int> failing;
  bool called = false;
  // A failed source skips the callback and passes its error along the chain, so one handler at the
  // end is enough and the sink stays empty.
  auto chained = failing.future().then([&](int) { called = true; });
  std::string error;
  chained.listen([] {}, [&](std::exception_ptr e) { error = async::describe(e); });
  failing.completeError(std::runtime_error("nope"));
  drainEvents();
  EXPECT_FALSE(called);
  EXPECT_EQ(error, "nope");
  EXPECT_EQ(errors.count(), 0u);
}

TEST(Future, FailureNobodyAwaitsReachesTheSinkOnceAndNeverEndsTheProcess) {
  UnhandledErrors errors;
  {
    // Nobody asks for this completer's future, so its failure outlives the scope with no one to
    // take it. It must be reported once, not lost and not thrown.
    Completer<void> completer;
    completer.completeError(std::runtime_error("dropped"));
  }
  drainEvents();
  ASSERT_EQ(errors.count(), 1u);
  EXPECT_EQ(errors.messages()[0], "dropped");

  // A fire-and-forget coroutine whose await fails.
  errors.clear();
  Completer<int> reply;
  // The returned future is discarded at once, so the error thrown at the co_await has no other
  // place to go than the sink.
  [&]() -> Future<void> { co_await reply.future(); }();
  reply.completeError(std::runtime_error("fire and forget"));
  drainEvents();
  ASSERT_EQ(errors.count(), 1u);
  EXPECT_EQ(errors.messages()[0], "fire and forget");
}

TEST(Future, HandledFailureIsNotReported) {
  UnhandledErrors errors;
  {
    Completer<void> completer;
    completer.future().listen([] {}, [](std::exception_ptr) {});
    completer.completeError(std::runtime_error("handled"));
    // Drained inside the scope so that the handler runs while the completer still exists. The
    // second drain, after the scope, shows that destroying it reports nothing more.
    drainEvents();
  }
  drainEvents();
  EXPECT_EQ(errors.count(), 0u);
}

TEST(Future, ListenerWithoutErrorHandlerReportsAndCompletingTwiceThrows) {
  UnhandledErrors errors;
  Completer<int> completer;
  completer.future().listen([](int) {});
  completer.completeError(std::runtime_error("unobserved"));
  // The first outcome stands: the second completion throws to its caller, and the listener's error
  // below is still the original one.
  EXPECT_THROW(completer.complete(1), std::logic_error);
  drainEvents();
  EXPECT_EQ(errors.messages(), std::vector<std::string>{"unobserved"});
}

}  // namespace
