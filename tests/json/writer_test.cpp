/*
 * Checks JSON output from the bottom up: doubles, then strings, then whole records built with
 * Writer. Doubles are tested against a fixed table and against random values, where printf and
 * strtod act as an independent judge of the shortest form. String tests cover escaping and the
 * repair of invalid UTF-8, with the byte in question moved through different offsets. Writer tests
 * issue begin, key, value and end calls in document order and compare the finished text, since
 * commas and indentation come from the writer and not from the caller.
 */
#include "json/writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "json/read.h"
#include "json/value.h"

namespace quarn::json {
namespace {

// Plain notation holds up to 1e15 and down to 0.00001; 1e16 and 1e-6 switch to an exponent. Whole
// values keep ".0", so they read back as floats. 1234567890123456.7 is stored as
// 1234567890123456.75, and .7 and .8 both read back to that double; the expected text uses .8.
// JSON has no NaN or infinity, so those become null.
TEST(WriterNumbers, LayoutOfDoubles) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {42.0, "42.0"},
      {55.2, "55.2"},
      {1.0 / 3.0, "0.3333333333333333"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},
      {1.5e300, "1.5e+300"},
      {0.00001, "0.00001"},
      {1e-6, "1e-6"},
      {2.5e-7, "2.5e-7"},
      {1200.0, "1200.0"},
      {12.34, "12.34"},
      {0.5, "0.5"},
      {-1.25, "-1.25"},
      {123456789012345.6, "123456789012345.6"},
      {1234567890123456.7, "1234567890123456.8"},
      {12345678901234567890.0, "1.2345678901234567e+19"},
      {0.000123, "0.000123"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::nan(""), "null"},
      {inf, "null"},
      {-inf, "null"},
  };
  for (const auto& c : cases) {
    std::string out;
    append_double(out, c.value);
    EXPECT_EQ(out, c.text) << c.text;
  }
  EXPECT_EQ(format_double(1e21), "1e+21");
}

// Fewest significant digits that read back to `v`, found with printf and strtod.
int shortest_digits(double v) {
  char buf[64];
  // Seventeen significant digits are enough to identify a finite double, so the search ends there.
  for (int p = 1; p <= 17; ++p) {
    // %e prints one digit before the point and the precision counts those after it, hence p - 1
    // for p digits.
    std::snprintf(buf, sizeof buf, "%.*e", p - 1, v);
    if (std::strtod(buf, nullptr) == v) return p;
  }
  return 17;
}

// Counts the digits from the first nonzero one to the last, so padding zeros don't count. "1200.0"
// gives "12000" and a result of 2; "0.000123" gives 3; "1.5e+300" stops at the e and gives 2.
int significant_digits(const std::string& text) {
  std::string digits;
  for (char c : text) {
    if (c == 'e') break;
    if (c >= '0' && c <= '9') digits += c;
  }
  std::size_t first = digits.find_first_not_of('0');
  // Zero counts as one digit, matching shortest_digits, which accepts it at p = 1.
  if (first == std::string::npos) return 1;
  std::size_t last = digits.find_last_not_of('0');
  return static_cast<int>(last - first + 1);
}

TEST(WriterNumbers, RandomDoublesReadBackWithTheFewestDigits) {
  // The fixed seed makes a failure repeatable.
  std::mt19937_64 rng(7);
  for (int i = 0; i < 20000; ++i) {
    std::uint64_t bits = rng();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    // Odd rounds use raw bit patterns, which spread over the whole exponent range. Even rounds
    // take a 53-bit integer, which a double holds exactly, and divide it by 2^0 to 2^78. These
    // stay below 2^53, about 9.0e15, so plain notation gets a good share of the draws.
    if (i % 2 == 0) v = std::ldexp(static_cast<double>(bits >> 11), -(static_cast<int>(i % 80)));
    // Raw bits can be NaN or infinite, which are written as null and cannot be read back with
    // strtod.
    if (!std::isfinite(v)) continue;
    std::string text = format_double(v);
    ASSERT_EQ(std::strtod(text.c_str(), nullptr), v) << text;
    ASSERT_EQ(significant_digits(text), shortest_digits(v)) << text;
    // Plain notation exactly for decimal exponents -5 to 15, and always with a point there.
    bool scientific = text.find('e') != std::string::npos;
    double magnitude = std::fabs(v);
    bool plain_range = magnitude == 0 || (magnitude >= 1e-5 && magnitude < 1e16);
    if (plain_range && !scientific) {
      ASSERT_NE(text.find('.'), std::string::npos) << text;
    }
    // Zero is left out because it is below 1e-6 yet is written as "0.0".
    if (magnitude != 0 && (magnitude < 1e-6 || magnitude >= 1e17)) {
      ASSERT_TRUE(scientific) << text;
    }
  }
}

// The two std::string cases pass a length, without which the text would end at the embedded zero
// byte. DEL (0x7F) and multibyte UTF-8 go through unescaped.
TEST(WriterStrings, EscapesOnlyWhatJsonRequires) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain", R"("plain")"},
      {"a\\b", R"("a\\b")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\x01\x1f", 2), R"("\u0001\u001f")"},
      {std::string("nul\0x", 5), R"("nul\u0000x")"},
      {"a/b\x7f", "\"a/b\x7f\""},
      {"Grüße ✓ \xF0\x9F\x98\x80", "\"Grüße ✓ \xF0\x9F\x98\x80\""},
      {"", R"("")"},
  };
  for (const auto& c : cases) {
    // Starting with "x" shows that append_string adds to the buffer and doesn't overwrite it.
    std::string out = "x";
    append_string(out, c.in);
    EXPECT_EQ(out, "x" + c.out);
  }
}

TEST(WriterStrings, BytesThatAreNotUtf8BecomeReplacementCharacters) {
  // U+FFFD in UTF-8. A valid start that is cut short, such as E2 82, collapses into one
  // replacement. Bytes that cannot begin or continue a valid sequence get one each, so ED A0 80
  // yields three.
  const std::string kReplacement = "\xEF\xBF\xBD";
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"/home/caf\xE9/repo", "\"/home/caf" + kReplacement + "/repo\""},
      {"\xFF\xFE", "\"" + kReplacement + kReplacement + "\""},
      {"ab\xE2\x82", "\"ab" + kReplacement + "\""},             // a sequence cut short
      {"\xC0\xAF", "\"" + kReplacement + kReplacement + "\""},  // an overlong slash
      {"\xED\xA0\x80x", "\"" + kReplacement + kReplacement + kReplacement + "x\""},  // a surrogate
      {"\xFF\n\"", "\"" + kReplacement + "\\n\\\"\""},  // escapes still apply
  };
  for (const auto& c : cases) {
    std::string out;
    append_string(out, c.in);
    EXPECT_EQ(out, c.out);
    // Whatever the input, the text reads back.
    EXPECT_TRUE(parse(out).ok()) << out;
  }
}

// Long texts are scanned a word at a time: a byte that needs care is found wherever it stands.
TEST(WriterStrings, EveryByteNeedingCareIsFoundAtAnyOffset) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"\"", R"(\")"},
      {"\\", R"(\\)"},
      {"\n", R"(\n)"},
      {std::string(1, '\0'), R"(\u0000)"},
      {"\x1f", R"(\u001f)"},
      {"\x7f", "\x7f"},
      {" ", " "},
      {"\xC3\xA9", "\xC3\xA9"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xE9", "\xEF\xBF\xBD"},
      {"\xF0\x9F\x98", "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    // Padding totals 17 bytes on each pass, so the tested bytes begin at offsets 0 to 17, covering
    // each position in an 8-byte word at least twice. At 17 the tail is empty, so a cut-short
    // sequence is met at the end of the text as well as before a 'z'.
    for (std::size_t before = 0; before <= 17; ++before) {
      const std::string head(before, 'a');
      const std::string tail(17 - before, 'z');
      std::string out;
      append_string(out, head + c.in + tail);
      EXPECT_EQ(out, "\"" + head + c.out + tail + "\"") << c.out << " after " << before;
    }
  }
}

TEST(Writer, CompactRecordWithNestedValues) {
  Writer w;
  w.begin_object();
  w.field_string("path", "src/a.rs");
  w.field_u64("changes", 18446744073709551615ull);
  w.field_i64("first", -5);
  w.field_f64("score", std::nan(""));
  w.field_bool("ok", false);
  w.field_null("worst");
  w.key("list");
  w.begin_array();
  w.u64(1);
  w.begin_object();
  w.end_object();
  w.begin_array();
  w.end_array();
  w.end_array();
  w.field("opt", std::optional<int>());
  w.field("opt2", std::optional<std::string>("x"));
  w.field("vec", std::vector<double>{1.0, 0.5});
  // A literal must come out as text. A const char* converts to bool more readily than to a string
  // class, so an overload set without a case for it could write true here.
  w.field("word", "high");
  w.field("n", std::uint32_t{7});
  w.end_object();
  // Fields stay in call order, unlike the keys of an Object, which are sorted.
  EXPECT_EQ(w.text(),
            R"({"path":"src/a.rs","changes":18446744073709551615,"first":-5,"score":null,)"
            R"("ok":false,"worst":null,"list":[1,{},[]],"opt":null,"opt2":"x","vec":[1.0,0.5],)"
            R"("word":"high","n":7})");
}

// Each level indents by two spaces, but an empty array or object stays closed on one line, both as
// a field and at the top level.
TEST(Writer, IndentedLayout) {
  Writer w(true);
  w.begin_array();
  w.begin_object();
  w.field("id", "1");
  w.key("empty");
  w.begin_array();
  w.end_array();
  w.key("none");
  w.begin_object();
  w.end_object();
  w.key("list");
  w.begin_array();
  w.u64(1);
  w.u64(2);
  w.end_array();
  w.end_object();
  w.end_array();
  EXPECT_EQ(w.text(),
            "[\n"
            "  {\n"
            "    \"id\": \"1\",\n"
            "    \"empty\": [],\n"
            "    \"none\": {},\n"
            "    \"list\": [\n"
            "      1,\n"
            "      2\n"
            "    ]\n"
            "  }\n"
            "]");
  Writer empty(true);
  empty.begin_array();
  empty.end_array();
  EXPECT_EQ(empty.take(), "[]");
}

TEST(Writer, GenericValueInsideARecord) {
  Object report;
  report.set("b", Value(1));
  report.set("a", Value(Value::Array{Value(nullptr), Value(-2), Value(2.5)}));
  Writer w;
  w.begin_object();
  w.field("id", "7");
  // The nested Object brings its own order: b was set first, yet a is written first. The outer
  // record still keeps id before report.
  w.field_value("report", Value(report));
  w.end_object();
  EXPECT_EQ(w.take(), R"({"id":"7","report":{"a":[null,-2,2.5],"b":1}})");
}

}  // namespace
}  // namespace quarn::json
