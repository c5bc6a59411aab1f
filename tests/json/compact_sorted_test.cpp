// The compact form with sorted keys, recognised and written without building a Value, held
// against the plain road: parse, then write.
#include "json/compact_sorted.h"

#include <gtest/gtest.h>

#include <string>

#include "json/read.h"
#include "json/value.h"
#include "random_json.h"

namespace quarn::json {
namespace {

// What parsing and writing again gives: the form, or parse's error.
std::string by_value(std::string_view text) {
  auto v = parse(text);
  return v ? "ok " + to_json(*v) : "error " + v.error().text();
}

std::string by_text(std::string_view text) {
  auto form = to_compact_sorted(text);
  return form ? "ok " + *form : "error " + form.error().text();
}

// Both roads agree, and the check says "in form" exactly when writing gives the text back.
void expect_agree(const std::string& text) {
  const std::string expected = by_value(text);
  EXPECT_EQ(by_text(text), expected) << text;
  EXPECT_EQ(is_compact_sorted(text), expected == "ok " + text) << text;
}

TEST(CompactSorted, SpellingsOfTheSameValue) {
  const struct {
    std::string text;
    std::string form;  // empty: the text is its own form
  } cases[] = {
      {R"({"a":[true,false,null],"b":{},"c":[]})", ""},
      {R"({ "a" : 1 })", R"({"a":1})"},
      {R"({"b":1,"a":2})", R"({"a":2,"b":1})"},
      // A repeated key keeps its last value, at every level.
      {R"({"a":1,"a":2})", R"({"a":2})"},
      {R"({"a":{"k":1,"k":{"z":0,"z":[1]}},"a":{"y":1,"x":2}})", R"({"a":{"x":2,"y":1}})"},
      {R"([{"b":1,"a":1,"b":2},{"a":1,"a":1}])", R"([{"a":1,"b":2},{"a":1}])"},
      // Keys are ordered by their bytes once decoded: "B" before "a", "a" before "ab" and "é".
      {R"({"é":1,"ab":2,"a":3,"B":4})", R"({"B":4,"a":3,"ab":2,"é":1})"},
      {R"({"\u0062":1,"a":2})", R"({"a":2,"b":1})"},
      {R"({"\n":1,"\u0000":2})", R"({"\u0000":2,"\n":1})"},
      // Strings: only '"', '\' and control bytes escaped, the short escapes where they exist.
      {R"("caf\u00e9 \/ \u0041")", R"("café / A")"},
      {R"("\u001F\u0008\"\\")", R"("\u001f\b\"\\")"},
      {R"("\u001f\b\f\n\r\t\"\\ é ✓ 😀 )"
       "\x7f\"",
       ""},
      {R"("\ud83d\ude00")", R"("😀")"},
      // Numbers: integers that fit 64 bits as they are, everything else as the shortest double.
      {"[3,3.0,1.50,1.5E0,1e5,-0,-0.0,0.0,0.00001,0.000001,1e-7]",
       "[3,3.0,1.5,1.5,100000.0,-0.0,-0.0,0.0,0.00001,1e-6,1e-7]"},
      {"[18446744073709551615,18446744073709551616,-9223372036854775808,-9223372036854775809]",
       "[18446744073709551615,1.8446744073709552e+19,-9223372036854775808,"
       "-9.223372036854776e+18]"},
      {"[1e15,1e16,1234567890123456.0,0.30000000000000004,5e-324,1e-400]",
       "[1000000000000000.0,1e+16,1234567890123456.0,0.30000000000000004,5e-324,0.0]"},
      {"[100.0,0.1,12.34,-12.5,1e+16,1.7976931348623157e+308]", ""},
      {" null ", "null"},
      {"\"\"", ""},
  };
  for (const auto& c : cases) {
    const std::string form = c.form.empty() ? c.text : c.form;
    EXPECT_EQ(by_value(c.text), "ok " + form) << c.text;
    expect_agree(c.text);
    EXPECT_TRUE(is_compact_sorted(form)) << form;
  }
}

TEST(CompactSorted, FaultsAreParsesFaults) {
  for (std::string text : {"", "[1,]", R"({"a":1,"a")", "01", "1e400", "[-1e400]", "\"\xff\"",
                           "\"\\uDC00\"", R"({"a":1} x)", "[1 2]", "nul", "\"a\x01\""}) {
    expect_agree(text);
    EXPECT_FALSE(is_compact_sorted(text)) << text;
  }
  // More than 308 digits without an exponent is beyond the range of a double too.
  expect_agree("1" + std::string(400, '0'));
  expect_agree("[0." + std::string(400, '0') + "1]");
}

TEST(CompactSorted, NestingUpToTheReadersLimit) {
  auto nested = [](std::size_t depth, std::string_view inner) {
    std::string s;
    for (std::size_t i = 0; i < depth; ++i) s += i % 2 ? "[" : R"({"k":)";
    s += inner;
    for (std::size_t i = depth; i-- > 0;) s += i % 2 ? "]" : "}";
    return s;
  };
  for (std::size_t depth : {126, 127, 128, 300}) {
    for (std::string_view inner : {"1", "[]", "{}", R"({"b":1,"a":2})"}) {
      expect_agree(nested(depth, inner));
    }
  }
  EXPECT_TRUE(is_compact_sorted(nested(127, "1")));
  EXPECT_FALSE(is_compact_sorted(nested(127, "[]")));
}

// Each object out of order moves its members once more when it is put in order; past a few times
// the text's size the value is read the plain way instead. Both give the same text or error.
TEST(CompactSorted, ObjectsOutOfOrderInsideEachOther) {
  const std::string big = "\"" + std::string(100000, 'x') + "\"";
  for (int depth : {1, 3, 10, 120}) {
    std::string text = big;
    for (int i = 0; i < depth; ++i)
      text = R"({"b":)" + text + R"(,"a":[)" + std::to_string(i) + "]}";
    expect_agree(text);
    expect_agree("[" + text + ",{\"b\":1,\"a\":2}]");
    expect_agree("[" + text + ",01]");
    expect_agree(text + " x");
  }
}

TEST(CompactSorted, AgreesWithParseAndWriteOnGeneratedTexts) {
  test::RandomJson gen(20240611);
  int in_form = 0;
  for (int i = 0; i < 3000; ++i) {
    const std::string text = gen.text();
    expect_agree(text);
    // The writer's own text is in the form, and a small change of it mostly is not.
    auto v = parse(text);
    if (!v) continue;
    const std::string written = to_json(*v);
    EXPECT_TRUE(is_compact_sorted(written)) << written;
    EXPECT_EQ(by_text(written), "ok " + written);
    in_form += is_compact_sorted(text);
    for (int k = 0; k < 3; ++k) expect_agree(gen.spoil(written));
    expect_agree(gen.spoil(text));
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_GT(in_form, 300) << "the texts should often be in the form already";
  for (int i = 0; i < 20000; ++i) expect_agree(gen.number());
}

}  // namespace
}  // namespace quarn::json
