/*
 * Pins the behaviour of Value and Map that other code can rely on: equality that separates kinds
 * and bit patterns, accessors that throw instead of converting, a text form that shows the kind,
 * and key order that follows insertion. Most tests walk a table of cases, and the failure output
 * carries the case name or the sample where the expectation alone would not identify it.
 */
#include "messaging/value.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <sstream>

#include "messaging/errors.h"

namespace messaging {
namespace {

// Keeps all 64 bits, so two NaNs can be built that differ only in their payload.
double doubleFromBits(std::uint64_t bits) { return std::bit_cast<double>(bits); }

TEST(ValueIdentity, DistinguishesValuesThatLookAlike) {
  struct Case {
    const char* name;
    Value a;
    Value b;
  };
  const Case cases[] = {
      {"int vs double", 800, 800.0},
      {"zero vs negative zero", 0.0, -0.0},
      {"int zero vs double zero", 0, 0.0},
      {"int vs bool", 1, true},
      {"null vs false", nullptr, false},
      {"text vs int", "1", 1},
      {"empty list vs empty map", List{}, Map{}},
      {"null vs empty text", nullptr, ""},
      {"list items by kind", List{1}, List{1.0}},
      {"map order", Map{{"a", 1}, {"b", 2}}, Map{{"b", 2}, {"a", 1}}},
      {"map value kind", Map{{"a", 1}}, Map{{"a", 1.0}}},
      {"different NaN payloads", doubleFromBits(0x7ff8000000000001),
       doubleFromBits(0x7ff8000000000002)},
  };
  // Both directions are checked, so an asymmetric comparison fails too. Comparing with the
  // built-in == on doubles would not do: it calls 0.0 and -0.0 equal.
  for (const Case& c : cases) {
    EXPECT_NE(c.a, c.b) << c.name;
    EXPECT_NE(c.b, c.a) << c.name;
  }
}

TEST(ValueIdentity, EqualWhenSameKindAndContents) {
  // A built-in double comparison says NaN differs from itself, so this holds only if Value treats
  // doubles with the same bits as equal.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(Value(nan), Value(nan));
  EXPECT_EQ(Value(std::int8_t{-3}), Value(std::int64_t{-3}));
  // 1.5 is exact in both widths, so widening the float gives the same double; 0.1f would not equal
  // 0.1.
  EXPECT_EQ(Value(1.5f), Value(1.5));
  EXPECT_EQ(Value(List{1, "x", Map{{"k", nullptr}}}), Value(List{1, "x", Map{{"k", nullptr}}}));
  EXPECT_EQ(Value(), Value(nullptr));
}

// Crosses seven samples with six accessors. Each accessor matches one sample and null matches
// none, so 6 of the 42 pairs must succeed and 36 must throw. Among those, 800 read as a double
// throws, as there is no numeric conversion.
TEST(ValueAccessors, ReturnTheirKindAndThrowNamingBothKindsOtherwise) {
  const Value samples[] = {nullptr, true, 800, 800.0, "text", List{1}, Map{{"k", 1}}};
  const std::function<void(const Value&)> accessors[] = {
      [](const Value& v) { (void)v.asBool(); },   [](const Value& v) { (void)v.asInt(); },
      [](const Value& v) { (void)v.asDouble(); }, [](const Value& v) { (void)v.asString(); },
      [](const Value& v) { (void)v.asList(); },   [](const Value& v) { (void)v.asMap(); },
  };
  // Runs parallel to accessors: entry i is the kind that accessor i reads, so both lists must
  // change together.
  const Value::Kind accessorKinds[] = {Value::Kind::Bool,   Value::Kind::Int,  Value::Kind::Double,
                                       Value::Kind::String, Value::Kind::List, Value::Kind::Map};
  for (const Value& sample : samples) {
    for (std::size_t i = 0; i < std::size(accessors); ++i) {
      if (sample.kind() == accessorKinds[i]) {
        EXPECT_NO_THROW(accessors[i](sample)) << sample;
        continue;
      }
      try {
        accessors[i](sample);
        ADD_FAILURE() << "no TypeError reading " << kindName(accessorKinds[i]) << " from "
                      << sample;
      } catch (const TypeError& e) {
        const std::string expected = "expected " + std::string(kindName(accessorKinds[i])) +
                                     ", got " + std::string(kindName(sample.kind()));
        EXPECT_EQ(e.what(), expected);
      }
    }
  }
}

TEST(ValueAccessors, ReadContents) {
  EXPECT_EQ(Value(std::numeric_limits<std::int64_t>::min()).asInt(),
            std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(Value(800.0).asDouble(), 800.0);
  EXPECT_EQ(Value("é").asString(), "é");
  // The non-const accessors hand out the stored container itself; had asList() returned a copy,
  // the list would still hold two items.
  Value list = List{1, 2};
  list.asList().emplace_back(3);
  EXPECT_EQ(list, Value(List{1, 2, 3}));
  Value map = Map{};
  map.asMap().set("k", 1);
  EXPECT_EQ(map.asMap().find("k")->asInt(), 1);
}

TEST(ValueToString, KeepsIntsAndDoublesApart) {
  struct Case {
    Value value;
    const char* text;
  };
  const Case cases[] = {
      {800, "800"},
      {800.0, "800.0"},
      {-0.0, "-0.0"},
      {0.1, "0.1"},
      {1e300, "1e+300"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {-std::numeric_limits<double>::infinity(), "-Infinity"},
      {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
      {true, "true"},
      {nullptr, "null"},
      {"a\"b\\c\n\x01", R"("a\"b\\c\n\u0001")"},
      {List{800, 800.0, "a", Map{{"k", nullptr}}}, R"([800, 800.0, "a", {"k": null}])"},
      {List{}, "[]"},
      {Map{}, "{}"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.value.toString(), c.text);

  std::ostringstream stream;
  stream << Value(List{1.0});
  EXPECT_EQ(stream.str(), "[1.0]");
}

TEST(ValueMap, KeepsInsertionOrderAndReplacesInPlace) {
  Map map{{"z", 1}, {"a", 2}, {"z", 3}};  // a repeated key keeps its first position
  map.set("m", 4);
  // Replacing may change the kind: "a" goes from int 2 to double 5.0 and stays second, while the
  // new key "m" went to the end, giving z, a, m.
  map.set("a", 5.0);
  std::vector<std::string> keys;
  for (const auto& [key, value] : map) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"z", "a", "m"}));
  EXPECT_EQ(*map.find("z"), Value(3));
  EXPECT_EQ(*map.find("a"), Value(5.0));
  EXPECT_EQ(map.find("missing"), nullptr);
  EXPECT_FALSE(map.contains(""));
}

}  // namespace
}  // namespace messaging
