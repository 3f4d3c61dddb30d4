/*
 * Asks the ping schedule about made-up times counted from a default time_point, so nothing sleeps
 * and the machine's speed doesn't matter.
 */
#include "host/display/engine_nudge.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using host::xdisplay::EngineNudge;
using namespace std::chrono_literals;

// Which of the moments (after the change) find a ping due.
std::vector<bool> dueAt(const std::vector<std::chrono::milliseconds>& moments) {
  EngineNudge nudge;
  const EngineNudge::Clock::time_point start{};
  nudge.changed(start);
  std::vector<bool> due;
  for (const auto moment : moments) due.push_back(nudge.due(start + moment));
  return due;
}

TEST(EngineNudge, PingsAFewTimesAfterAChangeAndOnceForPingsThatPassedMeanwhile) {
  // Each due() that says true uses up the pings passed so far: 31ms is false because 30ms took
  // that ping, and 5000ms because the series has ended by then.
  EXPECT_EQ(dueAt({0ms, 29ms, 30ms, 31ms, 100ms, 250ms, 600ms, 1200ms, 5000ms}),
            (std::vector<bool>{false, false, true, false, true, true, true, true, false}));
  // A thread that comes late sends one ping for all that passed.
  EXPECT_EQ(dueAt({700ms, 701ms, 1200ms, 1300ms}), (std::vector<bool>{true, false, true, false}));
}

TEST(EngineNudge, AChangeStartsThePingsAgainAndNothingIsDueBeforeOne) {
  EngineNudge nudge;
  const EngineNudge::Clock::time_point start{};
  EXPECT_FALSE(nudge.next());
  EXPECT_FALSE(nudge.due(start + 1h));
  nudge.changed(start);
  EXPECT_EQ(nudge.next(), start + 30ms);
  // One late answer at 2s uses up the whole series, so next() is empty until another change.
  EXPECT_TRUE(nudge.due(start + 2s));
  EXPECT_FALSE(nudge.next());
  nudge.changed(start + 3s);
  EXPECT_EQ(nudge.next(), start + 3s + 30ms);
}

}  // namespace
