#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/devtools/connection.h"
#include "host/devtools/json_depth.h"
#include "host/devtools/message_framer.h"

namespace host {
namespace {

using namespace std::string_literals;

struct Collected {
  std::vector<std::string> messages;
  int oversized = 0;
};

MessageFramer makeFramer(Collected& out, std::size_t limit = 1 << 20) {
  return MessageFramer(
      limit, [&out](std::string_view message) { out.messages.emplace_back(message); },
      [&out](std::size_t) { ++out.oversized; });
}

TEST(MessageFramer, EverySplitOfTheStreamYieldsTheSameMessages) {
  const std::string stream = "{\"id\":1}\0{\"method\":\"A\"}\0\0{\"id\":22}\0"s;
  const std::vector<std::string> expected = {"{\"id\":1}", "{\"method\":\"A\"}", "{\"id\":22}"};
  // Two cuts anywhere: covers a message split across reads, several messages in one read, a
  // read ending exactly on a terminator, and the empty message between two terminators.
  for (std::size_t first = 0; first <= stream.size(); ++first) {
    for (std::size_t second = first; second <= stream.size(); ++second) {
      Collected out;
      auto framer = makeFramer(out);
      framer.append(stream.data(), first);
      framer.append(stream.data() + first, second - first);
      framer.append(stream.data() + second, stream.size() - second);
      ASSERT_EQ(out.messages, expected) << "cuts at " << first << " and " << second;
      EXPECT_EQ(framer.bufferedBytes(), 0u);
    }
  }
}

TEST(MessageFramer, ByteByByteDelivery) {
  const std::string stream = "abc\0de\0"s;
  Collected out;
  auto framer = makeFramer(out);
  for (char c : stream) framer.append(&c, 1);
  EXPECT_EQ(out.messages, (std::vector<std::string>{"abc", "de"}));
}

TEST(MessageFramer, OversizedMessageIsSkippedAndTheNextOneSurvives) {
  Collected out;
  auto framer = makeFramer(out, /*limit=*/8);
  const std::string big(20, 'x');
  framer.append(big.data(), 5);  // fits so far
  framer.append(big.data() + 5, 15);
  framer.append("yy\0ok\0", 6);
  EXPECT_EQ(out.oversized, 1);
  EXPECT_EQ(out.messages, (std::vector<std::string>{"ok"}));
  // Exactly at the limit is still accepted.
  framer.append("12345678\0", 9);
  EXPECT_EQ(out.messages.back(), "12345678");
}

TEST(JsonDepth, CountsOnlyBracketsOutsideStrings) {
  struct Case {
    std::string text;
    int limit;
    bool within;
  };
  const std::vector<Case> cases = {
      {"{}", 1, true},
      {"{\"a\":[[1]]}", 3, true},
      {"{\"a\":[[1]]}", 2, false},
      {"[[],[],[]]", 2, true},  // siblings do not add up
      {"\"[[[[[[\"", 0, true},
      {"[\"\\\"[[[[\"]", 1, true},    // an escaped quote does not end the string
      {"[\"\\\\\",[[]]]", 2, false},  // an escaped backslash does
      {"]]]]][[", 1, false},          // stray closers cannot hide the openers after them
      {std::string(100000, '['), kMaxJsonDepth, false},
      {std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']'), kMaxJsonDepth, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(jsonDepthWithin(c.text, c.limit), c.within) << c.text.substr(0, 40);
  }
}

}  // namespace
}  // namespace host
