/*
 * Pins the exact text of what() for two exception types, comparing whole strings, and reads the
 * constructor arguments back through the accessors.
 */
#include "messaging/errors.h"

#include <gtest/gtest.h>

namespace messaging {
namespace {

TEST(PlatformException, DescribesCodeMessageAndDetails) {
  const PlatformException full("bad-args", "x is missing", Map{{"x", 800.0}});
  EXPECT_STREQ(full.what(), R"(PlatformException(bad-args, x is missing, {"x": 800.0}))");
  EXPECT_EQ(full.code(), "bad-args");
  EXPECT_EQ(full.message(), "x is missing");
  EXPECT_EQ(full.details(), Value(Map{{"x", 800.0}}));

  // With only a code given, the missing message (nullopt) and the null details both print as a
  // bare null.
  const PlatformException bare("timeout");
  EXPECT_STREQ(bare.what(), "PlatformException(timeout, null, null)");
  EXPECT_EQ(bare.message(), std::nullopt);
  EXPECT_TRUE(bare.details().isNull());
}

TEST(NotInitializedError, NamesTheField) {
  const NotInitializedError error("textureId");
  EXPECT_STREQ(error.what(), "Field 'textureId' has not been initialized.");
  EXPECT_EQ(error.field(), "textureId");
}

}  // namespace
}  // namespace messaging
