/*
 * Checks that a copy or a press recorded in UserInput can be taken once, within its lifetime, and
 * by its own kind only.
 */
#include "host/webview/user_input.h"

#include <gtest/gtest.h>

namespace host {
namespace {

using std::chrono::milliseconds;
using Clock = UserInput::Clock;

// A page's clipboard text and printing each need an input of the user's that is recent and not
// used yet.
TEST(UserInput, EachCopyOrPressAdmitsOnePageActionForAMoment) {
  // Times are passed in, so the test needs no waiting.
  const Clock::time_point t0{};
  // Member pointers let both kinds run through the same steps.
  const struct {
    const char* what;
    bool (UserInput::*take)(Clock::time_point);
    void (UserInput::*give)(Clock::time_point);
    Clock::duration lifetime;
  } kinds[] = {
      {"copy", &UserInput::takeCopy, &UserInput::copied, UserInput::kCopyLifetime},
      {"press", &UserInput::takePress, &UserInput::pressed, UserInput::kPressLifetime},
  };
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.what);
    UserInput never;
    EXPECT_FALSE((never.*k.take)(t0));

    UserInput input;
    (input.*k.give)(t0);
    // The end of the lifetime still counts; one millisecond later does not.
    EXPECT_TRUE((input.*k.take)(t0 + k.lifetime));
    EXPECT_FALSE((input.*k.take)(t0 + k.lifetime)) << "used twice";

    (input.*k.give)(t0);
    EXPECT_FALSE((input.*k.take)(t0 + k.lifetime + milliseconds(1))) << "too late";
    (input.*k.give)(t0);
    // An input stamped later than the taking time admits nothing.
    EXPECT_FALSE((input.*k.take)(t0 - milliseconds(1))) << "before the input";
  }
  UserInput input;
  input.pressed(t0);
  EXPECT_FALSE(input.takeCopy(t0)) << "a press is no copy";
}

}  // namespace
}  // namespace host
