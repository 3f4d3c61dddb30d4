/*
 * Checks two pieces of browser recovery as plain values, with no browser running. One counts
 * failures and says when to give up; the other keeps a copy of the browser's cookies to hand to a
 * new one. Time is passed in by the caller in both, so the tests pick exact moments and never
 * sleep.
 */
#include "host/webview/browser_recovery.h"

#include <gtest/gtest.h>

#include "host/webview/cookie_keeper.h"

namespace host {
namespace {

using std::chrono::seconds;

TEST(FailureCounter, GivesUpAtTheThirdFailureWithinAMinute) {
  const FailureCounter::Clock::time_point t0{};
  struct Case {
    const char* name;
    std::vector<int> atSeconds;
    bool givesUp;
  };
  // A failure counts for less than 60 seconds: with 0, 30, 60 the first is exactly a minute old at
  // the last record and drops out, leaving two, while 0, 30, 59 still has three.
  const Case cases[] = {
      {"two", {0, 1}, false},
      {"three close together", {0, 1, 2}, true},
      {"three within the minute", {0, 30, 59}, true},
      {"the first has aged out", {0, 30, 60}, false},
      {"three again after an old one", {0, 61, 62, 63}, true},
  };
  for (const Case& c : cases) {
    FailureCounter counter;
    bool gaveUp = false;
    // Only the answer to the last record() is kept, so each row describes the state after its
    // final failure.
    for (int at : c.atSeconds) gaveUp = counter.record(t0 + seconds(at));
    EXPECT_EQ(gaveUp, c.givesUp) << c.name;
  }
  FailureCounter counter;
  counter.record(t0);
  counter.record(t0 + seconds(1));
  counter.reset();
  EXPECT_FALSE(counter.record(t0 + seconds(2))) << "restart clears the count";
}

TEST(CookieKeeper, GivesBackWhatSetCookiesTakesAndNothingExpired) {
  const Json fromBrowser = Json::parse(R"({"cookies": [
    {"name": "sid", "value": "s3cret", "domain": "localhost", "path": "/tavrin", "expires": -1,
     "size": 9, "httpOnly": true, "secure": true, "session": true, "sameSite": "Lax",
     "priority": "Medium", "sourceScheme": "Secure", "sourcePort": 8443},
    {"name": "pref", "value": "dark", "domain": ".example.com", "path": "/", "expires": 2000.5,
     "size": 8, "httpOnly": false, "secure": false, "session": false},
    {"name": "old", "value": "x", "domain": "example.com", "path": "/", "expires": 500,
     "session": false},
    {"name": 7, "value": "not a cookie"}
  ]})");
  CookieKeeper keeper;
  keeper.take(fromBrowser);
  // 1000 is the current time in the unit of "expires": "old" (500) is dropped, "pref" (2000.5)
  // stays, and the entry whose name is a number was never a cookie.
  const Json restored = keeper.restoreParams(1000);
  ASSERT_EQ(restored["cookies"].size(), 2u);
  const Json& session = restored["cookies"][0];
  EXPECT_EQ(session["value"], "s3cret");
  EXPECT_FALSE(session.contains("expires")) << "a session cookie must stay one";
  EXPECT_FALSE(session.contains("session")) << "not a CookieParam field";
  EXPECT_FALSE(session.contains("size"));
  EXPECT_EQ(session["sameSite"], "Lax");
  EXPECT_EQ(session["sourcePort"], 8443);
  EXPECT_EQ(restored["cookies"][1]["expires"], 2000.5);

  keeper.take(Json{{"error", "no cookies here"}});
  EXPECT_EQ(keeper.restoreParams(1000)["cookies"].size(), 2u) << "a bad reply keeps the copy";
  keeper.take(Json{{"cookies", Json::array()}});
  EXPECT_TRUE(keeper.empty()) << "signed out everywhere: nothing to bring back";
}

}  // namespace
}  // namespace host
