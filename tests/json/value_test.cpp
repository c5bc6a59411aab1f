/*
 * Exercises the JSON value type along with the parser and the compact and indented output. The
 * number and layout tests pass text through parse and then to_json, so one expected string shows
 * both how the input was stored and how it is written back. Refusals are compared as text,
 * including the column, through parse_error. The object and construction tests build values
 * directly, without the parser.
 */
#include "json/value.h"

#include <gtest/gtest.h>

#include <cmath>

#include "json/read.h"

namespace quarn::json {
namespace {

std::string parse_error(std::string_view text) {
  auto r = parse(text);
  return r ? "ok" : r.error().text();
}

TEST(ValueObject, KeepsKeysInByteOrderAndReplaces) {
  Object o;
  o.set("b", Value(1));
  o.set("a", Value(2));
  o.set("B", Value(3));
  o.set("é", Value(4));
  o.set("a", Value("again"));
  std::string keys;
  for (const auto& [k, v] : o) keys += k + ",";
  // Order follows byte values: B is 0x42, a is 0x61, b is 0x62, and é begins with 0xC3 in UTF-8.
  // The second set of "a" replaces its value, so five calls leave four entries.
  EXPECT_EQ(keys, "B,a,b,é,");
  EXPECT_EQ(*o.find("a"), Value("again"));
  EXPECT_EQ(o.size(), 4u);
  EXPECT_TRUE(o.erase("B"));
  EXPECT_EQ(o.find("B"), nullptr);
}

TEST(ValueParse, NumberClasses) {
  const struct {
    const char* text;
    Value::Kind kind;
    const char* written;
  } cases[] = {
      {"0", Value::Kind::kUnsigned, "0"},
      {"18446744073709551615", Value::Kind::kUnsigned, "18446744073709551615"},
      {"18446744073709551616", Value::Kind::kFloat, "1.8446744073709552e+19"},
      {"-1", Value::Kind::kNegative, "-1"},
      {"-9223372036854775808", Value::Kind::kNegative, "-9223372036854775808"},
      {"-9223372036854775809", Value::Kind::kFloat, "-9.223372036854776e+18"},
      {"-0", Value::Kind::kFloat, "-0.0"},
      {"3.0", Value::Kind::kFloat, "3.0"},
      {"1.50", Value::Kind::kFloat, "1.5"},
      {"1.5E0", Value::Kind::kFloat, "1.5"},
      {"1e2", Value::Kind::kFloat, "100.0"},
      {"1e-400", Value::Kind::kFloat, "0.0"},
      {"-1e-400", Value::Kind::kFloat, "-0.0"},
      {"4.9e-324", Value::Kind::kFloat, "5e-324"},
      {"1.7976931348623157e308", Value::Kind::kFloat, "1.7976931348623157e+308"},
  };
  // Whole numbers are kUnsigned from 0 to 2^64-1 and kNegative from -1 down to -2^63. One step
  // past either end they become kFloat and lose exact digits. -0 is kFloat too, because an integer
  // cannot keep the sign.
  for (const auto& c : cases) {
    auto v = parse(c.text);
    ASSERT_TRUE(v) << c.text << ": " << v.error().text();
    EXPECT_EQ(v->kind(), c.kind) << c.text;
    EXPECT_EQ(to_json(*v), c.written) << c.text;
  }
  // Too large is an error, while 1e-400 above quietly becomes zero. The column is that of the
  // number's last character: after the bracket, 22 characters end at column 23.
  EXPECT_EQ(parse_error("1e400"), "number out of range at line 1 column 5");
  EXPECT_EQ(parse_error("[1.7976931348623159e308]"), "number out of range at line 1 column 23");
  EXPECT_EQ(parse_error("-1" + std::string(400, '0')), "number out of range at line 1 column 402");
}

TEST(ValueParse, RewritesToCompactSortedForm) {
  auto v = parse(
      "{ \"z\": [1, 2.50, -3, true, false, null],\n"
      "  \"a\": {\"y\": \"\\u00e9\\/\\n\", \"x\": {}},\n"
      "  \"k\": 1, \"k\": 2,\n"
      "  \"B\": [] }");
  ASSERT_TRUE(v) << v.error().text();
  // The later of two equal keys wins, so k is 2.
  EXPECT_EQ(to_json(*v),
            R"({"B":[],"a":{"x":{},"y":"é/\n"},"k":2,"z":[1,2.5,-3,true,false,null]})");
  EXPECT_EQ(to_pretty_json(*v),
            "{\n"
            "  \"B\": [],\n"
            "  \"a\": {\n"
            "    \"x\": {},\n"
            "    \"y\": \"é/\\n\"\n"
            "  },\n"
            "  \"k\": 2,\n"
            "  \"z\": [\n"
            "    1,\n"
            "    2.5,\n"
            "    -3,\n"
            "    true,\n"
            "    false,\n"
            "    null\n"
            "  ]\n"
            "}");
  // Already compact and sorted text comes back unchanged.
  std::string compact = to_json(*v);
  EXPECT_EQ(to_json(*parse(compact)), compact);
  EXPECT_EQ(to_json(*parse(" null ")), "null");
}

TEST(ValueParse, NestingIsLimited) {
  auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_EQ(parse_error(nested(127)), "ok");
  EXPECT_EQ(parse_error(nested(128)), "recursion limit exceeded at line 1 column 128");
  // The object counts as a level, so 127 brackets inside it reach 128. Five characters come first,
  // which puts the refused bracket at column 5 + 127 = 132.
  EXPECT_EQ(parse_error("{\"a\":" + nested(127) + "}"),
            "recursion limit exceeded at line 1 column 132");
  EXPECT_EQ(parse_error(std::string(200000, '[')), "recursion limit exceeded at line 1 column 128");
}

TEST(ValueConstruction, NumbersAndNonFiniteFloats) {
  // The kind follows the sign of the value, not the C++ type: a signed 5 is kUnsigned.
  EXPECT_EQ(Value(-1).kind(), Value::Kind::kNegative);
  EXPECT_EQ(Value(std::int64_t{5}).kind(), Value::Kind::kUnsigned);
  EXPECT_EQ(Value(std::uint32_t{5}), Value(std::uint64_t{5}));
  EXPECT_TRUE(Value(std::nan("")).is_null());
  EXPECT_TRUE(Value(HUGE_VAL).is_null());
  EXPECT_EQ(Value(7.0).kind(), Value::Kind::kFloat);
  // Equality takes the kind into account, even where both convert to the same double.
  EXPECT_NE(Value(7.0), Value(7));
  EXPECT_EQ(Value(7).to_double(), 7.0);
}

}  // namespace
}  // namespace quarn::json
