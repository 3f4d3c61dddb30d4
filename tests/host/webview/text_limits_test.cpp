/*
 * Checks that text cut to a byte limit ends on a whole UTF-8 character.
 */
#include "host/webview/text_limits.h"

#include <gtest/gtest.h>

namespace {

TEST(TextLimits, CutsBeforeACharacterNeverInsideIt) {
  // The euro literal is split before b because b is a hex digit and would join the \xAC escape.
  const struct {
    std::string text;
    std::size_t maxBytes;
    std::string kept;
  } cases[] = {
      {"short", 10, "short"},
      {"exactly", 7, "exactly"},
      {"abcdef", 3, "abc"},
      {"ab\xC3\xA9", 3, "ab"},  // é is two bytes
      {"a\xE2\x82\xAC"
       "b",
       3, "a"},                                                     // € is three
      {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 7, "\xF0\x9F\x98\x80"},  // emoji, four each
      {"abc", 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(host::cutUtf8(c.text, c.maxBytes), c.kept) << c.text;
}

}  // namespace
