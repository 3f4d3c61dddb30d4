/*
 * Checks that a delayed task posted to the UI task runner runs on the Qt application's thread and
 * not before its delay is over. The same task is posted once from the UI thread and once from a
 * short-lived thread.
 */
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <chrono>
#include <thread>

#include "async/event_loop.h"
#include "event_loop_helpers.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(UiTaskRunner, DelayedTaskRunsOnTheUiThreadOnceDueWhoeverPostedIt) {
  struct Case {
    const char* name;
    bool fromAnotherThread;
  };
  for (const Case c : {Case{"UI thread", false}, Case{"another thread", true}}) {
    std::atomic<bool> ran{false};
    std::atomic<bool> onUiThread{false};
    // Not atomic, unlike the two flags: it is written before ran is set and read after ran is seen
    // as true.
    Clock::duration ranAfter{};
    const Clock::time_point start = Clock::now();
    const auto postIt = [&] {
      async::uiTaskRunner()->postDelayed(50ms, [&] {
        onUiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        ranAfter = Clock::now() - start;
        ran = true;
      });
    };
    if (c.fromAnotherThread) {
      // The posting thread has ended before the wait begins, so the delay cannot depend on that
      // thread or its event loop.
      std::thread(postIt).join();
    } else {
      postIt();
    }
    ASSERT_TRUE(testing_support::runUntil([&] { return ran.load(); })) << c.name;
    EXPECT_TRUE(onUiThread) << c.name;
    // Only the lower bound is checked, because a busy loop may run a due task late.
    EXPECT_GE(ranAfter, 50ms) << c.name;
  }
}

}  // namespace
