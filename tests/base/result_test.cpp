/*
 * Tests the types that report failure as a value. Result holds either a value or an Error, and
 * Status holds success or an Error. Both convert to bool, and both throw when asked for the side
 * they don't hold.
 */
#include "base/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace base {
namespace {

TEST(Error, DescribeNamesTheMethodWhenThereIsOne) {
  struct Case {
    Error error;
    std::string described;
  };
  // The first error has a method, which is put before the message with a colon. The second leaves
  // it out, so its message stands alone without a stray separator.
  const Case cases[] = {
      {{ErrorCode::kRefused, "No node with given id", "DOM.focus", -32000},
       "DOM.focus: No node with given id"},
      {{ErrorCode::kSystem, "Xvfb not found in PATH"}, "Xvfb not found in PATH"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.describe(), c.described);
}

TEST(Result, HoldsEitherAValueOrAnError) {
  const Result<std::string> value = std::string("chromium");
  ASSERT_TRUE(value.ok());
  EXPECT_TRUE(static_cast<bool>(value));
  EXPECT_EQ(*value, "chromium");
  EXPECT_EQ(value->size(), 8u);
  // Asking a successful result for its error throws instead of returning a made-up one, so callers
  // test ok() first. The cast to void marks the result as unused on purpose.
  EXPECT_THROW((void)value.error(), std::bad_variant_access);

  const Result<std::string> failed = Error{ErrorCode::kTimeout, "no answer", "Page.navigate"};
  ASSERT_FALSE(failed.ok());
  EXPECT_FALSE(static_cast<bool>(failed));
  EXPECT_EQ(failed.error().code, ErrorCode::kTimeout);
  EXPECT_EQ(failed.error().method, "Page.navigate");
  EXPECT_THROW((void)failed.value(), std::bad_variant_access);
}

TEST(Result, MovesOutAValueThatCannotBeCopied) {
  struct Base {
    // The virtual destructor lets a Derived be deleted through a Base pointer, and it makes the
    // dynamic_cast below possible.
    virtual ~Base() = default;
  };
  struct Derived : Base {};
  // Also covers conversion: a pointer to Derived is accepted directly where the result holds a
  // pointer to Base.
  Result<std::unique_ptr<Base>> made = std::make_unique<Derived>();
  ASSERT_TRUE(made);
  // The result has to be moved from, since a unique_ptr cannot be copied out of it.
  std::unique_ptr<Base> taken = std::move(made).value();
  EXPECT_NE(dynamic_cast<Derived*>(taken.get()), nullptr);
}

TEST(Status, IsSuccessOrAnError) {
  EXPECT_TRUE(Status::success().ok());
  // A default-constructed status means success, so no error has to be filled in.
  EXPECT_TRUE(Status().ok());
  // Differs from Result, which throws bad_variant_access here; code that catches one type won't
  // catch the other.
  EXPECT_THROW((void)Status::success().error(), std::bad_optional_access);

  const Status failed = Error{ErrorCode::kClosed, "the display has ended"};
  EXPECT_FALSE(failed);
  EXPECT_EQ(failed.error().code, ErrorCode::kClosed);
  EXPECT_EQ(failed.error().message, "the display has ended");
}

}  // namespace
}  // namespace base
