#include "host/input/input_order.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace host {
namespace {

using namespace std::chrono_literals;
using Way = InputOrder::Way;

// An order on a clock of its own; each input is named, and its answer comes when the test says
// (or during its send, as the display's pointer input answers).
struct OrderFixture {
  InputOrder::Clock::time_point now{};
  std::vector<std::chrono::milliseconds> wakes;
  std::vector<std::string> sent;
  std::map<std::string, InputOrder::Taken> answers;
  std::unique_ptr<InputOrder> order = std::make_unique<InputOrder>(InputOrder::Links{
      [this](std::chrono::milliseconds delay) { wakes.push_back(delay); }, [this] { return now; }});

  void submit(const std::string& name, Way way, bool holds = true, bool answersAtOnce = false) {
    order->submit(way, holds, [this, name, answersAtOnce](InputOrder::Taken taken) {
      sent.push_back(name);
      if (answersAtOnce) {
        taken();
      } else {
        answers[name] = std::move(taken);
      }
    });
  }
  void answer(const std::string& name) { answers.at(name)(); }
};

using Sent = std::vector<std::string>;

TEST(InputOrder, InputByOneWayGoesAtOnceAndAnotherWayWaitsForItsAnswers) {
  OrderFixture f;
  f.submit("a", Way::Keys);
  f.submit("b", Way::Keys);
  EXPECT_EQ(f.sent, (Sent{"a", "b"}));
  // The click waits for both keys; the key after it waits behind it, though its way is the
  // keys' own.
  f.submit("press", Way::Pointer, true, true);
  f.submit("c", Way::Keys);
  EXPECT_EQ(f.sent, (Sent{"a", "b"}));
  EXPECT_EQ(f.order->waiting(), 2u);
  f.answer("a");
  EXPECT_EQ(f.sent, (Sent{"a", "b"}));
  f.answer("b");
  // The press was answered during its send: the key goes right after it.
  EXPECT_EQ(f.sent, (Sent{"a", "b", "press", "c"}));
  EXPECT_EQ(f.order->waiting(), 0u);

  // Wheel and keys are ways of their own too.
  f.answer("c");
  f.submit("wheel", Way::Wheel);
  f.submit("d", Way::Keys);
  EXPECT_EQ(f.sent.back(), "wheel");
  f.answer("wheel");
  EXPECT_EQ(f.sent.back(), "d");
  EXPECT_TRUE(f.wakes.size() >= 1u && f.wakes.front() == InputOrder::kPatience);
}

TEST(InputOrder, AMoveHoldsNothingButWaitsItsTurn) {
  OrderFixture f;
  f.submit("move", Way::Pointer, false);
  f.submit("a", Way::Keys);
  EXPECT_EQ(f.sent, (Sent{"move", "a"}));
  f.submit("move 2", Way::Pointer, false);
  EXPECT_EQ(f.sent, (Sent{"move", "a"}));
  f.answer("a");
  EXPECT_EQ(f.sent, (Sent{"move", "a", "move 2"}));
}

TEST(InputOrder, AnUnansweredWayIsWaitedForItsPatienceThenNotUntilItAnswersAgain) {
  OrderFixture f;
  f.submit("a", Way::Keys);
  f.now += 100ms;
  f.submit("press", Way::Pointer, true, true);
  ASSERT_EQ(f.wakes, (std::vector<std::chrono::milliseconds>{InputOrder::kPatience - 100ms}));
  f.now += InputOrder::kPatience - 101ms;
  f.order->wake();  // early: the click still waits, and a wake is asked for again
  EXPECT_EQ(f.sent, (Sent{"a"}));
  ASSERT_EQ(f.wakes.size(), 2u);
  EXPECT_EQ(f.wakes.back(), 1ms);
  f.now += 1ms;
  f.order->wake();
  EXPECT_EQ(f.sent, (Sent{"a", "press"}));

  // The keys missed: the clicks after them no longer wait, until a key is answered.
  f.submit("b", Way::Keys);
  f.submit("release", Way::Pointer, true, true);
  EXPECT_EQ(f.sent, (Sent{"a", "press", "b", "release"}));
  f.answer("a");  // late, but an answer
  f.submit("c", Way::Keys);
  f.submit("press 2", Way::Pointer, true, true);
  EXPECT_EQ(f.sent.back(), "c");
  f.answer("c");
  EXPECT_EQ(f.sent.back(), "press 2");
}

TEST(InputOrder, ReleaseSendsEverythingInOrderAndLateAnswersFindNothing) {
  OrderFixture f;
  f.submit("a", Way::Keys);
  f.submit("press", Way::Pointer);
  f.submit("b", Way::Keys);
  f.submit("wheel", Way::Wheel);
  f.order->releaseAll();
  EXPECT_EQ(f.sent, (Sent{"a", "press", "b", "wheel"}));
  EXPECT_EQ(f.order->waiting(), 0u);
  f.answer("a");
  f.answer("a");  // twice: no harm
  f.order.reset();
  f.answer("press");  // after the order is gone
}

}  // namespace
}  // namespace host
