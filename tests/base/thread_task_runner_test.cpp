/*
 * Posts tasks to real runners and checks when, in what order and whether they run. Promises carry
 * completion back to the test thread, with a bounded wait so that a lost task fails the test
 * rather than hanging it. Two tests rely on the runner's destructor at the end of a scope.
 */
#include "base/thread_task_runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace base {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(ThreadTaskRunner, CanBeReleasedFromOneOfItsOwnTasks) {
  std::promise<void> ran;
  {
    auto runner = std::make_shared<ThreadTaskRunner>();
    auto* raw = runner.get();
    // The capture empties the local pointer, so the task holds the only reference.
    raw->post([runner = std::move(runner), &ran]() mutable {
      runner.reset();  // the last reference goes on the runner's own thread
      ran.set_value();
    });
  }
  ASSERT_EQ(ran.get_future().wait_for(5s), std::future_status::ready);
}

TEST(ThreadTaskRunner, DelayedTasksRunOnceDueInOrderOfDueTime) {
  ThreadTaskRunner runner;
  std::mutex mutex;
  std::vector<std::string> order;
  std::promise<void> done;
  // Taken before any post, so a task that waits its full delay can't measure less than 20 ms.
  const Clock::time_point start = Clock::now();
  Clock::duration firstDelayedAt{};
  const auto record = [&](std::string name) {
    std::lock_guard lock(mutex);
    if (name == "20ms") firstDelayedAt = Clock::now() - start;
    order.push_back(std::move(name));
  };
  runner.postDelayed(60ms, [&] {
    record("60ms");
    done.set_value();
  });
  runner.postDelayed(20ms, [&] { record("20ms"); });
  // Same delay as the task before it: equal delays must keep the order of posting.
  runner.postDelayed(20ms, [&] { record("20ms, posted later"); });
  runner.post([&] { record("posted"); });

  ASSERT_EQ(done.get_future().wait_for(5s), std::future_status::ready);
  std::lock_guard lock(mutex);
  EXPECT_EQ(order, (std::vector<std::string>{"posted", "20ms", "20ms, posted later", "60ms"}));
  EXPECT_GE(firstDelayedAt, 20ms);
}

TEST(ThreadTaskRunner, DelayedPostsWhileItWaitsForTheFirstAreSafe) {
  // The runner sleeps until its one delayed task is due; the posts below grow the queue of
  // delayed tasks while it does (under AddressSanitizer, a wait on the old storage shows).
  ThreadTaskRunner runner;
  runner.postDelayed(1h, [] {});
  // Gives the runner's thread time to fall asleep on the first task before the queue grows.
  std::this_thread::sleep_for(20ms);
  for (int i = 0; i < 64; ++i) runner.postDelayed(1h, [] {});
  std::promise<void> done;
  runner.postDelayed(10ms, [&] { done.set_value(); });
  EXPECT_EQ(done.get_future().wait_for(5s), std::future_status::ready);
}

TEST(ThreadTaskRunner, DestructionDropsDelayedTasksNotYetDueWithoutWaiting) {
  auto held = std::make_shared<int>(0);
  bool ran = false;
  const Clock::time_point start = Clock::now();
  {
    ThreadTaskRunner runner;
    runner.postDelayed(1h, [held, &ran] { ran = true; });
  }
  EXPECT_LT(Clock::now() - start, 1s);
  EXPECT_FALSE(ran);
  // The capture had raised the count to 2; 1 means that the undue task's closure is gone.
  EXPECT_EQ(held.use_count(), 1) << "the dropped task released what it held";
}

}  // namespace
}  // namespace base
