/*
 * Tests method and event channels by joining a UI-side and a host-side endpoint through an
 * in-process messenger and checking what crosses between them. In the fixture the host side has a
 * runner thread of its own, while other tests put both sides on the UI task runner. Calls go from
 * one side to the handler set on the other, and answers come back as futures or callbacks once the
 * Qt loop turns. The tests therefore wait with runUntil or drainEvents before checking results.
 * State touched by the host thread is kept behind a mutex or in atomics.
 */
#include "async/channels.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/thread_task_runner.h"
#include "event_loop_helpers.h"

namespace {

using messaging::EventChannel;
using messaging::MethodCall;
using messaging::MethodResult;
using messaging::Value;
using testing_support::drainEvents;
using testing_support::errorAs;
using testing_support::runUntil;
using testing_support::UnhandledErrors;

// A UI side on the Qt event loop and a host side on a thread of its own.
struct ChannelFixture : ::testing::Test {
  // Declared first because the messenger is built from it, and the two channels are built from the
  // messenger. Members are initialized in declaration order and destroyed in reverse, so
  // reordering these lines would hand out objects that don't exist yet.
  std::shared_ptr<base::ThreadTaskRunner> hostRunner = std::make_shared<base::ThreadTaskRunner>();
  messaging::InProcessMessenger messenger{async::uiTaskRunner(), hostRunner};
  async::MethodChannel ui{"test/channel", &messenger.ui()};
  messaging::MethodChannel host{messenger.host(), "test/channel"};
};

// Sends twenty calls without waiting in between, so both the order of the calls and the order of
// the replies are put to the test.
TEST_F(ChannelFixture, MessagesLeaveInCallOrderAndRepliesArriveOnTheUiThreadLater) {
  std::mutex mutex;
  std::vector<std::string> received;
  host.setMethodCallHandler([&](MethodCall call, auto respond) {
    // The handler runs on the host runner's thread while the test body is still sending, hence the
    // lock around the shared vector.
    std::lock_guard lock(mutex);
    received.push_back(call.method);
    // The reply is the number of calls received so far, so it encodes arrival order: "m0" is
    // answered with 1 and "m19" with 20, which the final loop checks as i + 1.
    respond(MethodResult::success(Value(static_cast<std::int64_t>(received.size()))));
  });
  std::vector<std::int64_t> replies;
  std::vector<bool> onUiThread;
  for (int i = 0; i < 20; ++i) {
    auto future = ui.invokeMethod("m" + std::to_string(i), Value(i));
    future.listen([&](const Value& v) {
      replies.push_back(v.asInt());
      onUiThread.push_back(QThread::currentThread() == QCoreApplication::instance()->thread());
    });
    // The host may already have answered by now, but the reply is delivered through the UI loop,
    // which doesn't turn inside this for loop. The check therefore doesn't depend on thread
    // timing.
    EXPECT_FALSE(future.isCompleted());
  }
  ASSERT_TRUE(runUntil([&] { return replies.size() == 20; }));
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(received[i], "m" + std::to_string(i));
    EXPECT_EQ(replies[i], i + 1);
    EXPECT_TRUE(onUiThread[i]);
  }
}

TEST_F(ChannelFixture, FailuresArriveAsPlatformAndMissingHandlerErrors) {
  // Counts errors that reach the unhandled sink. The zero expected at the end shows that an error
  // given to a listener's error handler isn't reported a second time.
  UnhandledErrors unhandled;
  std::exception_ptr missing, platform, notImplemented;
  // Must come before the host sets its handler, since this case is about a call that finds nobody
  // to answer it.
  ui.invokeMethod("nobody").listen([](const Value&) {}, [&](std::exception_ptr e) { missing = e; });
  ASSERT_TRUE(runUntil([&] { return missing != nullptr; }));
  EXPECT_NE(errorAs<messaging::MissingHandlerException>(missing), nullptr);

  host.setMethodCallHandler([](MethodCall call, auto respond) {
    if (call.method == "fail") {
      respond(
          MethodResult::error("E_CODE", std::string("went wrong"), Value(messaging::List{1, 2.0})));
    } else {
      respond(MethodResult::notImplemented());
    }
  });
  ui.invokeMethod("fail").listen([](const Value&) {}, [&](std::exception_ptr e) { platform = e; });
  ui.invokeMethod("other").listen([](const Value&) {},
                                  [&](std::exception_ptr e) { notImplemented = e; });
  ASSERT_TRUE(runUntil([&] { return platform && notImplemented; }));
  // errorAs yields null when the exception has another type, so the pointer is asserted before the
  // code, message and details are read through it.
  auto* error = errorAs<messaging::PlatformException>(platform);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->code(), "E_CODE");
  EXPECT_EQ(error->message(), std::optional<std::string>("went wrong"));
  EXPECT_EQ(error->details(), Value(messaging::List{1, 2.0}));
  // An explicit not-implemented answer reaches the caller as the same exception type as a channel
  // with no handler at all.
  EXPECT_NE(errorAs<messaging::MissingHandlerException>(notImplemented), nullptr);
  EXPECT_EQ(unhandled.count(), 0u);
}

// The UI side answers calls from the host: a handler failing with MissingHandlerException
// gives the channel's not-implemented answer; other failures become error answers.
TEST(UiHandler, HandlerFailuresBecomeAnswers) {
  // Both sides share the UI runner, so the handler and the answer callbacks run while runUntil
  // turns the loop, and the results need no lock.
  messaging::InProcessMessenger messenger{async::uiTaskRunner(), async::uiTaskRunner()};
  async::MethodChannel ui{"test/incoming", &messenger.ui()};
  messaging::MethodChannel host{messenger.host(), "test/incoming"};
  // Covers both ways a handler can fail: throwing before it returns a future ("platform" and
  // unknown names), and returning a future that already holds an error ("type"). Each has to end
  // as an answer, or the host would wait for it in vain.
  ui.setMethodCallHandler([](const MethodCall& call) -> async::Future<Value> {
    if (call.method == "echo") return async::Future<Value>::value(call.arguments);
    if (call.method == "platform")
      throw messaging::PlatformException("P", std::string("platform failed"));
    if (call.method == "type") return async::Future<Value>::error(messaging::TypeError("bad kind"));
    throw messaging::MissingHandlerException("Unknown method " + call.method);
  });
  // Sized up front because each callback writes to its own slot, so the checks don't depend on the
  // order in which answers arrive.
  std::vector<MethodResult> results(4);
  int done = 0;
  const char* methods[] = {"echo", "platform", "type", "foo"};
  for (int i = 0; i < 4; ++i) {
    // The index is captured by value because the callbacks run after the loop variable is gone;
    // the results and the counter outlive the wait and are captured by reference.
    host.invokeMethod(methods[i], Value("x"), [&, i](MethodResult r) {
      results[i] = r;
      ++done;
    });
  }
  ASSERT_TRUE(runUntil([&] { return done == 4; }));
  EXPECT_EQ(results[0].kind, MethodResult::Kind::Success);
  EXPECT_EQ(results[0].value, Value("x"));
  EXPECT_EQ(results[1].kind, MethodResult::Kind::Error);
  EXPECT_EQ(results[1].errorCode, "P");
  EXPECT_EQ(results[2].kind, MethodResult::Kind::Error);
  EXPECT_EQ(results[2].errorMessage, std::optional<std::string>("bad kind"));
  EXPECT_EQ(results[3].kind, MethodResult::Kind::NotImplemented);
}

// Follows one event channel through its life: no start call without a subscriber, one start call
// shared by two subscribers, delivery past an error event, and one cancel call after the last
// subscriber leaves.
TEST_F(ChannelFixture, EventChannelStartsOnFirstListenerAndKeepsListeningAfterErrorEvents) {
  // Atomic because the stream handler changes them on the host thread while the test polls them
  // from the UI thread.
  std::atomic<int> listens{0}, cancels{0};
  std::shared_ptr<messaging::EventSink> sink;
  std::mutex sinkMutex;
  EventChannel events(messenger.host(), "test/events");
  events.setStreamHandler(
      [&](Value arguments, std::shared_ptr<messaging::EventSink> s) {
        // The stream was requested without arguments, which the handler sees as a null value.
        EXPECT_TRUE(arguments.isNull());
        std::lock_guard lock(sinkMutex);
        sink = std::move(s);
        // Raised after the sink is stored, so once the test sees a count of 1 the sender thread
        // can rely on the sink being set.
        ++listens;
      },
      [&](Value) { ++cancels; });

  async::EventChannel channel("test/events", &messenger.ui());
  auto stream = channel.receiveBroadcastStream();
  drainEvents();
  EXPECT_EQ(listens.load(), 0) << "no start call before the first subscription";

  std::vector<Value> first, second;
  std::vector<std::string> errors;
  std::vector<bool> onUiThread;
  // This subscription has an error handler and the next one has none, so a single error event
  // shows both outcomes.
  auto a = stream.listen(
      [&](const Value& v) {
        first.push_back(v);
        onUiThread.push_back(QThread::currentThread() == QCoreApplication::instance()->thread());
      },
      [&](std::exception_ptr e) { errors.push_back(async::describe(e)); });
  auto b = stream.listen([&](const Value& v) { second.push_back(v); });
  ASSERT_TRUE(runUntil([&] { return listens.load() == 1; }));

  // The host sends from a thread of its own.
  std::thread sender([&] {
    std::lock_guard lock(sinkMutex);
    sink->success(Value(1));
    sink->error("E", std::string("event failed"));
    sink->success(Value("after error"));
  });
  sender.join();
  // Installing this after the sender has finished is early enough: the events wait for the UI
  // loop, which first turns again in runUntil below.
  UnhandledErrors unhandled;  // b has no error handler: its error goes to the sink
  // The error was sent between the two values, so once both listeners hold their second value the
  // error has been delivered too, and the counts below are final.
  ASSERT_TRUE(runUntil([&] { return first.size() == 2 && second.size() == 2; }));
  EXPECT_EQ(first, (std::vector<Value>{Value(1), Value("after error")}));
  EXPECT_EQ(second, first);
  EXPECT_EQ(errors.size(), 1u);
  EXPECT_EQ(unhandled.count(), 1u);
  EXPECT_TRUE(onUiThread[0] && onUiThread[1]);
  // The second subscription joined the running stream instead of starting the host again.
  EXPECT_EQ(listens.load(), 1);

  // One listener remains after this, so the host must not be told to stop yet.
  a.cancel();
  drainEvents();
  EXPECT_EQ(cancels.load(), 0);
  b.cancel();
  // The cancel call runs on the host thread, so the test polls for it instead of expecting it
  // right after cancel().
  ASSERT_TRUE(runUntil([&] { return cancels.load() == 1; }));
}

// The messenger's handlers own the stream source of a listened event channel; tearing the
// messenger down must release them without calling back into a half-destroyed side.
TEST(ChannelTeardown, DestroyingTheMessengerWhileAStreamIsListenedToReturns) {
  // Held by pointer so that the test can destroy it while the subscription and the host's event
  // channel still exist.
  auto messenger =
      std::make_unique<messaging::InProcessMessenger>(async::uiTaskRunner(), async::uiTaskRunner());
  EventChannel events(messenger->host(), "test/teardown");
  events.setStreamHandler([](Value, std::shared_ptr<messaging::EventSink>) {});
  // The UI channel is a temporary that ends with this statement, so the subscription has to work
  // without it.
  auto subscription = async::EventChannel("test/teardown", &messenger->ui())
                          .receiveBroadcastStream()
                          .listen([](const Value&) {});
  // Lets the start call reach the host handler, so that the stream is really being listened to
  // when the messenger goes away.
  drainEvents();
  messenger.reset();
  drainEvents();
  // Cancelling after the messenger is gone must also return; the test passes by getting to its
  // end.
  subscription.cancel();
  SUCCEED();
}

}  // namespace
