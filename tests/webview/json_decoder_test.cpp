// The JSON decoding of web messages.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "messaging/value.h"
#include "webview/src/event_decoder.h"

namespace {

using messaging::List;
using messaging::Map;
using messaging::Value;
using webview::decodeJson;
using webview::JsonFormatError;

struct JsonCase {
  std::string text;
  std::optional<Value> expected;  // nullopt: a JsonFormatError
};

// Whole numbers that fit in 64 signed bits stay integers, and one past the maximum becomes a
// double. A fraction or an exponent gives a double even for a whole value, as with 1.0 and 1e2.
// Comments, trailing commas, single quotes and text after the document are refused.
TEST(DecodeJson, ValuesNumbersAndOrder) {
  const JsonCase cases[] = {
      {R"({"b":1,"a":[true,false,null,"x"],"c":{"z":1,"y":2}})",
       Value(
           Map{{"b", 1}, {"a", List{true, false, nullptr, "x"}}, {"c", Map{{"z", 1}, {"y", 2}}}})},
      {"null", Value()},
      {"  \"\\u00e9\\n\"  ", Value("é\n")},
      {"-5", Value(-5)},
      {"9223372036854775807", Value(std::numeric_limits<std::int64_t>::max())},
      {"-9223372036854775808", Value(std::numeric_limits<std::int64_t>::min())},
      {"9223372036854775808", Value(9223372036854775808.0)},  // beyond int64: a double
      {"18446744073709551616", Value(18446744073709551616.0)},
      {"1.0", Value(1.0)},
      {"1e2", Value(100.0)},
      {"-2.5E-1", Value(-0.25)},
      {R"({"a":1,"b":2,"a":3})", Value(Map{{"a", 3}, {"b", 2}})},  // first place, last value
      {"[]", Value(List{})},
      {"{}", Value(Map{})},
      {"", std::nullopt},
      {"{\"a\":", std::nullopt},
      {"[1,]", std::nullopt},
      {"{} x", std::nullopt},
      {"'a'", std::nullopt},
      {"NaN", std::nullopt},
      {"[1] [2]", std::nullopt},
      {"\"\xff\"", std::nullopt},  // not UTF-8
      {"/* c */ 1", std::nullopt},
  };
  for (const JsonCase& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.expected) {
      EXPECT_EQ(decodeJson(c.text), *c.expected);
    } else {
      EXPECT_THROW(decodeJson(c.text), JsonFormatError);
    }
  }
}

TEST(DecodeJson, NestingIsBoundedAt512WithoutRecursing) {
  auto arrays = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  Value deepest = decodeJson(arrays(webview::kMaxWebMessageNesting));
  // Walks down through the first element of each list in a loop and stops at the empty innermost
  // one, which is counted too: "[[]]" gives 2.
  std::size_t depth = 0;
  const Value* level = &deepest;
  while (level != nullptr && level->isList()) {
    ++depth;
    level = level->asList().empty() ? nullptr : &level->asList()[0];
  }
  EXPECT_EQ(depth, webview::kMaxWebMessageNesting);

  EXPECT_THROW(decodeJson(arrays(webview::kMaxWebMessageNesting + 1)), JsonFormatError);
  // Far beyond any stack: refused as soon as the limit is crossed.
  EXPECT_THROW(decodeJson(arrays(1'000'000)), JsonFormatError);
  EXPECT_THROW(decodeJson(std::string(1'000'000, '{')), JsonFormatError);
  // Each round opens an array and an object, so 300 rounds make 600 levels of well-formed JSON.
  // Neither kind alone passes 512, so this fails only if both count toward the same limit.
  std::string mixed;
  for (int i = 0; i < 300; ++i) mixed += "[{\"k\":";
  mixed += "1";
  for (int i = 0; i < 300; ++i) mixed += "}]";
  EXPECT_THROW(decodeJson(mixed), JsonFormatError);
}

// Repeats the first key at the very end, after 20000 entries. The repeat must not add an entry or
// move the key: the size stays 20000 and "k0" stays first, now with the value -1.
TEST(DecodeJson, WideDocumentsKeepEveryEntryInOrder) {
  std::string text = "{";
  // The comma goes before every entry but the first, giving "k0":0,"k1":1 and so on.
  for (int i = 0; i < 20000; ++i)
    text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
  text += ",\"k0\":-1}";
  Value decoded = decodeJson(text);
  const Map& map = decoded.asMap();
  ASSERT_EQ(map.size(), 20000u);
  EXPECT_EQ(map.begin()->first, "k0");
  EXPECT_EQ(map.begin()->second, Value(-1));
  // Had the repeated key been moved to the end, "k0" would stand here.
  EXPECT_EQ((map.end() - 1)->first, "k19999");
  EXPECT_EQ(*map.find("k12345"), Value(12345));
}

}  // namespace
