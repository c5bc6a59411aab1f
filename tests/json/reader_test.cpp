/*
 * Pins down how records are read from JSON text and from an already parsed value, down to the
 * wording and column of each expected error. Both roads run the same reader functions: a
 * StructSpec names the fields, and read_struct calls back with the index of the field to read.
 * Most Scan tests patch the sample text with with_member() and compare what scan_error() or
 * value_scan_error() returns, where "ok" means success. Errors from text carry a line and a
 * column; those from a value carry only the message.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/deserializer.h"
#include "json/read.h"
#include "json/value.h"
#include "json/writer.h"

namespace quarn::json {
namespace {

// Small records shaped like the system's own: a nested record, an optional record whose array
// place must be filled, defaulted trailing fields, an enumeration and lists.

enum class Level { kCritical, kHigh, kMedium, kLow };
// Must stand in the order of Level, since read_level() casts the index of the matched word: "high"
// is at 1 and becomes kHigh. The unknown-variant messages expected below list the words in this
// order too.
constexpr std::string_view kLevelWords[] = {"critical", "high", "medium", "low"};

bool read_level(Deserializer& d, Level& out) {
  std::size_t i = 0;
  if (!d.read_enum(kLevelWords, i)) return false;
  // Reached only after a match, so a refused word leaves out as it was.
  out = static_cast<Level>(i);
  return true;
}

struct Unit {
  std::string name;
  std::uint32_t lines = 0;
  friend bool operator==(const Unit&, const Unit&) = default;
};
// The position here is both the index handed to the callback in read_unit() and the place in the
// array form: ["f",9] is name, then lines.
constexpr FieldSpec kUnitFields[] = {{"name"}, {"lines"}};
constexpr StructSpec kUnitSpec{"Unit", kUnitFields};

bool read_unit(Deserializer& d, Unit& u) {
  // Returning false from the callback makes the whole record fail with the error of that field.
  return d.read_struct(kUnitSpec, [&](Deserializer& d, std::size_t i) {
    return i == 0 ? d.read_string(u.name) : d.read_u32(u.lines);
  });
}

// The initial values are what a field keeps when the text leaves it out, and the minimal record in
// the first test is compared with Scan{}, so changing one of them changes that test.
struct Scan {
  std::string repo_path;
  std::uint32_t changes = 0;
  std::int64_t first = 0;
  double score = 0;
  Level level = Level::kLow;
  std::optional<Unit> worst;
  std::vector<double> pressure;
  std::uint64_t duration_ms = 0;
  std::uint32_t tested = 0;
  std::optional<Unit> owner;
  std::vector<std::string> notes;
  friend bool operator==(const Scan&, const Scan&) = default;
};
// Order ties this table to the case labels in read_scan() and to the array form. A kDefaulted
// field may be missing from an object and from the end of an array; a kObjectOnly one may be
// missing from an object, but an array has to reach its place. The rest are required in both.
constexpr FieldSpec kScanFields[] = {
    {"repoPath"},
    {"changes"},
    {"firstCommit"},
    {"riskScore"},
    {"severity"},
    {"worst", Presence::kObjectOnly},
    {"pressure"},
    {"durationMs"},
    {"tested", Presence::kDefaulted},
    {"owner", Presence::kDefaulted},
    {"notes"},
};
constexpr StructSpec kScanSpec{"Scan", kScanFields};

bool read_scan(Deserializer& d, Scan& s) {
  return d.read_struct(kScanSpec, [&](Deserializer& d, std::size_t i) {
    // The labels are positions in kScanFields, so a field inserted there moves all the labels
    // after it. The default branch is index 10, notes.
    switch (i) {
      case 0:
        return d.read_string(s.repo_path);
      case 1:
        return d.read_u32(s.changes);
      case 2:
        return d.read_i64(s.first);
      case 3:
        return d.read_f64(s.score);
      case 4:
        return read_level(d, s.level);
      case 5:
        return d.read_optional(s.worst, read_unit);
      case 6:
        return d.read_list(s.pressure, read_f64);
      case 7:
        return d.read_u64(s.duration_ms);
      case 8:
        return d.read_u32(s.tested);
      case 9:
        return d.read_optional(s.owner, read_unit);
      default:
        return d.read_list(s.notes, read_string);
    }
  });
}

// Many expected columns are counted from these bytes: the value of severity starts at column 73
// and that of worst at 88. An edit ahead of them shifts the numbers in the tests. No string in it
// holds a comma or a bracket, which with_member() depends on.
const std::string kFull =
    R"({"repoPath":"/r","changes":3,"firstCommit":-1,"riskScore":42,"severity":"high",)"
    R"("worst":{"name":"f","lines":9},"pressure":[0.5,1],"durationMs":12,"tested":2,)"
    R"("owner":null,"notes":["a","b"]})";

// What kFull reads as, written out by hand. owner is not set because its null in the text means no
// record.
Scan full_scan() {
  Scan s;
  s.repo_path = "/r";
  s.changes = 3;
  s.first = -1;
  s.score = 42.0;
  s.level = Level::kHigh;
  s.worst = Unit{"f", 9};
  s.pressure = {0.5, 1.0};
  s.duration_ms = 12;
  s.tested = 2;
  s.notes = {"a", "b"};
  return s;
}

// The error text of reading `text` as a Scan, or "ok".
std::string scan_error(std::string_view text) {
  auto r = from_text<Scan>(text, read_scan);
  return r ? "ok" : r.error().text();
}

std::string value_scan_error(std::string_view text) {
  auto v = parse(text);
  // The prefix keeps a syntax error from passing for an error of the record reader in a
  // comparison.
  if (!v) return "parse: " + v.error().text();
  auto r = from_value<Scan>(*v, read_scan);
  return r ? "ok" : r.error().text();
}

// `kFull` with the value of `key` replaced by `value` (the key's first occurrence).
std::string with_member(std::string_view key, std::string_view value) {
  std::string text = kFull;
  std::string k = "\"" + std::string(key) + "\":";
  // The key has to be present in kFull; there is no check for a failed search.
  std::size_t at = text.find(k) + k.size();
  std::size_t end = at;
  int depth = 0;
  // Finds the end of the old value by counting brackets. For worst, the comma inside
  // {"name":"f","lines":9} is passed over at depth 1 and the one after the brace ends the value;
  // for notes, the last member, the closing brace of the record at depth 0 does.
  for (; end < text.size(); ++end) {
    char c = text[end];
    if (c == '[' || c == '{') ++depth;
    if (c == ']' || c == '}') {
      if (depth == 0) break;
      --depth;
    }
    if (c == ',' && depth == 0) break;
  }
  return text.replace(at, end - at, value);
}

TEST(TextReader, ReadsARecordInAnyKeyOrderAndSkipsUnknownKeys) {
  auto r = from_text<Scan>(kFull, read_scan);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(*r, full_scan());

  auto reordered = from_text<Scan>(
      "\n {\"notes\":[\"a\",\"b\"], \"owner\" : null, \"tested\":2, \"durationMs\":12,"
      " \"x\": {\"deep\": [1, {\"y\": [true, null, \"s\\n\"]}], \"z\": -0.5e3},"
      " \"pressure\":[0.5,1], \"worst\":[\"f\",9], \"severity\":{\"high\":null},"
      " \"x\": 1, \"riskScore\":42, \"firstCommit\":-1, \"changes\":3,"
      " \"repo\\u0050ath\":\"/r\"}\n  \r\t",
      read_scan);
  ASSERT_TRUE(reordered) << reordered.error().text();
  EXPECT_EQ(*reordered, full_scan());

  // Defaults and none for what may be left out of an object.
  auto minimal = from_text<Scan>(
      R"({"repoPath":"","changes":0,"firstCommit":0,"riskScore":0,"severity":"low",)"
      R"("pressure":[],"durationMs":0,"notes":[]})",
      read_scan);
  ASSERT_TRUE(minimal) << minimal.error().text();
  // Holds because the zeros and empty lists in the text equal the initial values and "low" is the
  // initial level; worst, tested and owner are absent.
  EXPECT_EQ(*minimal, Scan{});
}

TEST(TextReader, RecordLevelErrorsAndTheirColumns) {
  // Columns count from 1 and name the last byte read, so a missing field is reported at the
  // closing brace. The field named is the first missing one in table order, and keys are compared
  // with case: RepoPath is skipped as unknown.
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  ", "EOF while parsing a value at line 1 column 2"},
      {"{}", "missing field `repoPath` at line 1 column 2"},
      {"[]", "invalid length 0, expected struct Scan with 11 elements at line 1 column 2"},
      {"null", "invalid type: null, expected struct Scan at line 1 column 4"},
      {"\"a\\\"b\"", "invalid type: string \"a\\\"b\", expected struct Scan at line 1 column 6"},
      {"12.5", "invalid type: floating point `12.5`, expected struct Scan at line 1 column 4"},
      {"x", "expected value at line 1 column 1"},
      // A repeated key fails at its closing quote, before its value is looked at.
      {R"({"repoPath":"a","repoPath":"a"})", "duplicate field `repoPath` at line 1 column 26"},
      {R"({"repoPath":"a","repoPath":})", "duplicate field `repoPath` at line 1 column 26"},
      {R"({"repoPath":"a", "RepoPath":"b", "changes": 1})",
       "missing field `firstCommit` at line 1 column 46"},
      {R"({"changes":1})", "missing field `repoPath` at line 1 column 13"},
      // A failing value comes before the missing-field check.
      {R"({"changes":"x"})", "invalid type: string \"x\", expected u32 at line 1 column 14"},
      {"{\n  \"repoPath\": 5\n}",
       "invalid type: integer `5`, expected a string at line 2 column 15"},
      {kFull + " x", "trailing characters at line 1 column " + std::to_string(kFull.size() + 2)},
      {kFull + "\n\n  ", "ok"},
      {kFull + "\n{}", "trailing characters at line 2 column 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(scan_error(c.text), c.error) << c.text;
}

TEST(TextReader, ArrayLayout) {
  // Eight elements in 39 bytes, ending just before tested, so whatever is appended starts at
  // column 40.
  const std::string head = R"(["/r",3,-1,42,"high",["f",9],[0.5,1],12)";
  // The length in the message is the index of the first required field without an element, not the
  // number of elements given. With head closed at once there are eight, but tested and owner are
  // passed over as defaulted and notes, at index 10, is missing, hence 10.
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {head + R"(,2,null,["a","b"]])", "ok"},
      {head + R"( , 2 , ["o", 1] , [] ] )", "ok"},
      // Defaulted fields may be cut off only before a required one is reached.
      {head + "]", "invalid length 10, expected struct Scan with 11 elements at line 1 column 40"},
      {head + ",2]",
       "invalid length 10, expected struct Scan with 11 elements at line 1 column 42"},
      // The optional record's place must be filled.
      {R"(["/r",3,-1,42,"high"])",
       "invalid length 5, expected struct Scan with 11 elements at line 1 column 21"},
      {head + R"(,2,null,[],7])", "trailing characters at line 1 column 51"},
      {head + R"(,2,null,[],])", "trailing comma at line 1 column 51"},
      {head + R"(,2,null,[])", "EOF while parsing a list at line 1 column 49"},
      {head + R"(,2,null,[],)", "trailing characters at line 1 column 50"},
      {head + ",]", "trailing comma at line 1 column 41"},
      {head + " 2]", "expected `,` or `]` at line 1 column 41"},
  };
  for (const auto& c : cases) EXPECT_EQ(scan_error(c.text), c.error) << c.text;

  auto r = from_text<Scan>(head + R"(,2,null,["a","b"]])", read_scan);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, full_scan());
}

TEST(TextReader, IntegerAndFloatFields) {
  // An integer outside the field's range is an invalid value, while anything read as floating
  // point is an invalid type. The second group takes in -0 and integers that fit neither 64-bit
  // type, such as 18446744073709551616.
  const struct {
    const char* key;
    std::string value;
    std::string error;  // without the position when it ends in '*'
  } cases[] = {
      {"changes", "4294967295", "ok"},
      {"changes", "4294967296", "invalid value: integer `4294967296`, expected u32"},
      {"changes", "-1", "invalid value: integer `-1`, expected u32"},
      {"changes", "3.0", "invalid type: floating point `3.0`, expected u32"},
      {"changes", "1e2", "invalid type: floating point `100.0`, expected u32"},
      {"changes", "-0", "invalid type: floating point `-0.0`, expected u32"},
      {"changes", "18446744073709551616",
       "invalid type: floating point `1.8446744073709552e+19`, expected u32"},
      {"changes", "\"3\"", "invalid type: string \"3\", expected u32"},
      {"changes", "true", "invalid type: boolean `true`, expected u32"},
      {"changes", "null", "invalid type: null, expected u32"},
      {"changes", "[3]", "invalid type: sequence, expected u32"},
      {"changes", "{}", "invalid type: map, expected u32"},
      {"firstCommit", "-9223372036854775808", "ok"},
      {"firstCommit", "9223372036854775808",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {"firstCommit", "-9223372036854775809",
       "invalid type: floating point `-9.223372036854776e+18`, expected i64"},
      {"durationMs", "18446744073709551615", "ok"},
      {"durationMs", "-1", "invalid value: integer `-1`, expected u64"},
      {"riskScore", "null", "invalid type: null, expected f64"},
      {"riskScore", "\"1\"", "invalid type: string \"1\", expected f64"},
      {"riskScore", "1e400", "number out of range"},
      {"pressure", "[1,null]", "invalid type: null, expected f64"},
      {"pressure", "null", "invalid type: null, expected a sequence"},
      {"pressure", "[1,2.5e-1,-0]", "ok"},
  };
  for (const auto& c : cases) {
    std::string error = scan_error(with_member(c.key, c.value));
    // For a failing case the position is checked to begin exactly where the expected message ends
    // and is then cut off, so the table need not carry columns that vary with the key.
    if (c.error != "ok") {
      ASSERT_EQ(error.rfind(" at line 1 column "), c.error.size()) << error;
      error.resize(c.error.size());
    }
    EXPECT_EQ(error, c.error) << c.key << "=" << c.value;
  }

  auto r = from_text<Scan>(with_member("riskScore", "-0"), read_scan);
  ASSERT_TRUE(r);
  // -0.0 compares equal to 0.0, so only the sign bit shows that the minus survived.
  EXPECT_TRUE(std::signbit(r->score));
  r = from_text<Scan>(with_member("riskScore", "1e-400"), read_scan);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->score, 0.0);
  r = from_text<Scan>(with_member("riskScore", "9007199254740993"), read_scan);
  ASSERT_TRUE(r);
  // 9007199254740993 is 2^53 + 1, halfway between two doubles; the tie goes to the even one, 2^53.
  EXPECT_EQ(r->score, 9007199254740992.0);
}

TEST(TextReader, ColumnOfARefusedValue) {
  // The last byte of a scalar; for an array or object the byte before its bracket.
  EXPECT_EQ(scan_error(R"({"repoPath":"a","changes":4294967296})"),
            "invalid value: integer `4294967296`, expected u32 at line 1 column 36");
  // The bracket is at column 29 after two spaces, and the error names 28, the byte before it.
  EXPECT_EQ(scan_error(R"({"repoPath":"a","changes":  [1]})"),
            "invalid type: sequence, expected u32 at line 1 column 28");
  EXPECT_EQ(scan_error(R"({"repoPath":{"a":1}})"),
            "invalid type: map, expected a string at line 1 column 12");
  // A wrong letter is reported at the byte that breaks the word, here the brace at 16; a text that
  // ends inside the word is reported at its last byte.
  EXPECT_EQ(scan_error(R"({"repoPath":nul})"), "expected ident at line 1 column 16");
  EXPECT_EQ(scan_error(R"({"repoPath":tru)"), "EOF while parsing a value at line 1 column 15");
}

TEST(TextReader, RenderingOfFoundStrings) {
  const struct {
    std::string json;
    std::string shown;
  } cases[] = {
      {R"("q\"b\\")", R"(q\"b\\)"},
      {R"("n\nr\rt\t")", R"(n\nr\rt\t)"},
      {R"("z\u0000c\u0001d\u001fe\u007f")", R"(z\0c\u{1}d\u{1f}e\u{7f})"},
      {R"("\u0085é✓")", "\\u{85}é✓"},
      {R"("/\/")", "//"},
  };
  for (const auto& c : cases) {
    std::string error = scan_error(with_member("changes", c.json));
    EXPECT_EQ(error.substr(0, error.find(", expected")), "invalid type: string \"" + c.shown + "\"")
        << c.json;
  }
}

TEST(TextReader, Enumerations) {
  // A variant is either its word or a map with the word as sole key and null as payload. Columns
  // count from 73, where the value starts: in {"hi":null} the key ends at 77, and that is where
  // the unknown word is reported.
  const struct {
    std::string value;
    std::string error;
  } cases[] = {
      {R"("critical")", "ok"},
      {R"({"high":null})", "ok"},
      {R"( { "high" : null } )", "ok"},
      {R"("High")",
       "unknown variant `High`, expected one of `critical`, `high`, `medium`, `low` at line 1 "
       "column 78"},
      {R"({"hi":null})",
       "unknown variant `hi`, expected one of `critical`, `high`, `medium`, `low` at line 1 "
       "column 77"},
      {R"({"high":1})", "invalid type: integer `1`, expected unit at line 1 column 81"},
      {R"({"high":[]})", "invalid type: sequence, expected unit at line 1 column 80"},
      {R"({"high":null,"low":null})", "expected value at line 1 column 85"},
      {R"({})", "expected value at line 1 column 74"},
      {R"({1:null})", "key must be a string at line 1 column 74"},
      {R"({"high" null})", "expected `:` at line 1 column 81"},
      {"null", "expected value at line 1 column 73"},
      {"3", "expected value at line 1 column 73"},
      {R"(["high"])", "expected value at line 1 column 73"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(scan_error(with_member("severity", c.value)), c.error) << c.value;
  EXPECT_EQ(scan_error(R"({"severity":{"high":null)"),
            "EOF while parsing an object at line 1 column 24");
  EXPECT_EQ(scan_error(R"({"severity":)"), "EOF while parsing a value at line 1 column 12");
}

TEST(TextReader, OptionalRecords) {
  EXPECT_EQ(scan_error(with_member("worst", "null")), "ok");
  EXPECT_EQ(scan_error(with_member("worst", R"(["f",3])")), "ok");
  // A value that is not null is read as the record itself, so the error speaks of struct Unit and
  // says nothing of null being allowed.
  EXPECT_EQ(scan_error(with_member("worst", "5")),
            "invalid type: integer `5`, expected struct Unit at line 1 column 88");
  EXPECT_EQ(scan_error(with_member("worst", R"({"name":"f"})")),
            "missing field `lines` at line 1 column 99");
  EXPECT_EQ(scan_error(with_member("worst", R"(["f"])")),
            "invalid length 1, expected struct Unit with 2 elements at line 1 column 92");
  auto r = from_text<Scan>(with_member("worst", "null"), read_scan);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->worst);
}

// One message per syntax fault, with the column of the offending byte.
TEST(TextSyntax, EveryMessage) {
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"[1 ", "EOF while parsing a list at line 1 column 3"},
      {R"({"a":1)", "EOF while parsing an object at line 1 column 6"},
      {R"({"a")", "EOF while parsing an object at line 1 column 4"},
      {R"(["abc)", "EOF while parsing a string at line 1 column 5"},
      {R"("\u12)", "EOF while parsing a string at line 1 column 5"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {R"({"a":)", "EOF while parsing a value at line 1 column 5"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"[1.", "EOF while parsing a value at line 1 column 3"},
      {R"({"a" 1})", "expected `:` at line 1 column 6"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
      {"nulx", "expected ident at line 1 column 4"},
      {"[tru]", "expected ident at line 1 column 5"},
      {"[fals ]", "expected ident at line 1 column 6"},
      {"[,1]", "expected value at line 1 column 2"},
      {"[1,}", "expected value at line 1 column 4"},
      {"+1", "expected value at line 1 column 1"},
      {R"("\x")", "invalid escape at line 1 column 3"},
      {R"("\u12G4")", "invalid escape at line 1 column 6"},
      {"01", "invalid number at line 1 column 2"},
      {"-x", "invalid number at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"1e+x", "invalid number at line 1 column 4"},
      {"1e400", "number out of range at line 1 column 5"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
      {"\"a\xc3(\"", "invalid unicode code point at line 1 column 4"},
      {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 3"},
      {"\"\xc0\xaf\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xf4\x90\x80\x80\"", "invalid unicode code point at line 1 column 3"},
      {"\"a\x01\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 "
       "column 3"},
      {"[\"a\nb\"]",
       "control character (\\u0000-\\u001F) found while parsing a string at line 2 "
       "column 0"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {R"({"a":1,2:3})", "key must be a string at line 1 column 8"},
      {R"("\uDC00")", "lone leading surrogate in hex escape at line 1 column 7"},
      {R"("\uD800\u0041")", "lone leading surrogate in hex escape at line 1 column 13"},
      {R"("\uD800x")", "unexpected end of hex escape at line 1 column 8"},
      {R"("\uD800\n")", "unexpected end of hex escape at line 1 column 9"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {R"({"a":1,})", "trailing comma at line 1 column 8"},
      {"1 x", "trailing characters at line 1 column 3"},
      {"{} {}", "trailing characters at line 1 column 4"},
      {"[\n  1,\n  x]", "expected value at line 3 column 3"},
  };
  for (const auto& c : cases) {
    auto r = parse(c.text);
    EXPECT_EQ(r ? "ok" : r.error().text(), c.error) << c.text;
  }
  // Escapes and multi-byte text decode as they should.
  auto v = parse(R"(["\uD83D\uDE00\u00e9\/\b\f", "Grüße ✓ \ud83d\ude00"])");
  ASSERT_TRUE(v);
  // The surrogate pair joins into U+1F600, four bytes in UTF-8. The second element holds the same
  // pair in lower-case hex, next to raw multi-byte text.
  EXPECT_EQ(v->as_array()[0].as_string(), "\xF0\x9F\x98\x80\xC3\xA9/\b\f");
  EXPECT_EQ(v->as_array()[1].as_string(), "Grüße ✓ \xF0\x9F\x98\x80");
}

TEST(TextReader, SkippingUnknownValuesIsBoundedAndChecked) {
  // 200,000 '[' under an unknown key: refused at the depth limit, no stack overflow.
  std::string deep = R"({"x":)" + std::string(200000, '[');
  // The outer object is level 1, so the 127th bracket opens level 128 and is refused. It stands
  // after the five bytes of the prefix, at column 132.
  EXPECT_EQ(scan_error(deep), "recursion limit exceeded at line 1 column 132");
  // One level less passes: 126 arrays inside the object make 127. The skip then succeeds and the
  // error is the missing field at the closing brace, column 5 + 252 + 1.
  std::string ok = R"({"x":)" + std::string(126, '[') + std::string(126, ']') + "}";
  EXPECT_EQ(scan_error(ok), "missing field `repoPath` at line 1 column 258");
  // Arrays and objects share one count: the outer object, 64 arrays, the object with "a" and 61
  // with "b" make 127 levels in 379 bytes. A number there is accepted, and one more brace at
  // column 380 is refused.
  std::string mixed = R"({"x":)" + std::string(64, '[') + R"({"a":)";
  for (int i = 0; i < 61; ++i) mixed += R"({"b":)";
  EXPECT_EQ(scan_error(mixed + "1"), "EOF while parsing an object at line 1 column 380");
  EXPECT_EQ(scan_error(mixed + "{"), "recursion limit exceeded at line 1 column 380");
  // Skipped values must still be well-formed.
  EXPECT_EQ(scan_error(R"({"x":[1,{"a":01}]})"), "invalid number at line 1 column 15");
  EXPECT_EQ(scan_error(R"({"x":{"a" 1}})"), "expected `:` at line 1 column 11");
  EXPECT_EQ(scan_error(R"({"x":[1 2]})"), "expected `,` or `]` at line 1 column 9");
  // Numbers beyond the range of a double, with an exponent or with very many digits.
  EXPECT_EQ(scan_error(R"({"x":[1e400]})"), "number out of range at line 1 column 11");
  // 309 nines are about 1e309, above the largest double of about 1.8e308, although no exponent is
  // written. The 300 nines with a fraction further down stay in range and are skipped.
  EXPECT_EQ(scan_error(R"({"x":-)" + std::string(309, '9') + "}"),
            "number out of range at line 1 column 315");
  EXPECT_EQ(scan_error(R"({"x":)" + std::string(300, '9') + ".5}"),
            "missing field `repoPath` at line 1 column 308");
}

TEST(TextReader, ValueTextIsTheCheckedBytesAsTheyStand) {
  // Returns the copied text or, marked with "error ", the message. White space around the value is
  // dropped, while that inside it, the number layout and the escapes stay as written.
  auto value_text = [](std::string_view text) {
    std::string out;
    auto r = read_whole_text(text, [&](Deserializer& d) { return d.read_value_text(out); });
    return r ? out : "error " + r.error().text();
  };
  EXPECT_EQ(value_text(" {\"b\" : [1.50, \"\\u00e9\"], \"a\":{}} \n"),
            "{\"b\" : [1.50, \"\\u00e9\"], \"a\":{}}");
  EXPECT_EQ(value_text("-0"), "-0");
  EXPECT_EQ(value_text("[1e400]"), "error number out of range at line 1 column 6");
  EXPECT_EQ(value_text("[1,]"), "error trailing comma at line 1 column 4");
  EXPECT_EQ(value_text(std::string(128, '[')),
            "error recursion limit exceeded at line 1 column 128");
  // From a parsed value: its compact form.
  std::string from_value;
  auto v = parse(R"({ "b": 1.50, "a": [true] })");
  ASSERT_TRUE(v);
  ASSERT_TRUE(read_from_value(*v, [&](Deserializer& d) { return d.read_value_text(from_value); }));
  // A parsed value no longer knows its source text, so the result is rewritten: keys in byte
  // order, no white space, and 1.50 as 1.5.
  EXPECT_EQ(from_value, R"({"a":[true],"b":1.5})");
}

TEST(TextReader, MapsListsAndGenericValues) {
  // A map keeps the last of repeated keys when its reader says so.
  std::map<std::string, Unit> units;
  auto read_units = [&](Deserializer& d) {
    return d.read_map([&](Deserializer& d, std::string_view key) {
      Unit u;
      if (!read_unit(d, u)) return false;
      // Assignment is what lets the last of two equal keys win; read_map() itself calls back for
      // both. In the text below "w" is first a, 1 and ends as c, 3.
      units[std::string(key)] = u;
      return true;
    });
  };
  auto r = read_whole_text(R"({"w":{"name":"a","lines":1},"l":["b",2],"w":["c",3]})", read_units);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(units.size(), 2u);
  EXPECT_EQ(units["w"], (Unit{"c", 3}));
  // The bracket is the first byte, and since the column is the one before it, the result is 0.
  EXPECT_EQ(read_whole_text("[]", read_units).error().text(),
            "invalid type: sequence, expected a map at line 1 column 0");
  units.clear();
  auto from_value =
      read_from_value(*parse(R"({"w":["c",3],"a":{"name":"b","lines":2}})"), read_units);
  ASSERT_TRUE(from_value) << from_value.error().text();
  EXPECT_EQ(units["a"], (Unit{"b", 2}));
  EXPECT_EQ(read_from_value(*parse(R"({"w":["c"]})"), read_units).error().text(),
            "invalid length 1, expected struct Unit with 2 elements");

  // A generic value inside a record, as an upload body carries its report.
  Value report;
  std::string id;
  static constexpr FieldSpec kFields[] = {{"id"}, {"report"}};
  static constexpr StructSpec kSpec{"Upload", kFields};
  auto read_upload = [&](Deserializer& d) {
    return d.read_struct(kSpec, [&](Deserializer& d, std::size_t i) {
      return i == 0 ? d.read_string(id) : d.read_value(report);
    });
  };
  ASSERT_TRUE(read_whole_text(R"({"report":{"b":1,"a":[1.50,3],"b":2},"id":"9"})", read_upload));
  // The generic value keeps the last "b", sorts its keys and forgets the layout of 1.50.
  EXPECT_EQ(to_json(report), R"({"a":[1.5,3],"b":2})");
  // A null given for a required field of generic type is a value like any other, not a missing
  // field.
  ASSERT_TRUE(read_whole_text(R"({"report":null,"id":"9"})", read_upload));
  EXPECT_TRUE(report.is_null());
  EXPECT_EQ(read_whole_text(R"({"report":[1,],"id":"9"})", read_upload).error().text(),
            "trailing comma at line 1 column 14");
}

TEST(TextReader, SmallIntegersAndSingleFieldRecords) {
  std::uint16_t port = 0;
  auto read_port = [&](Deserializer& d) { return d.read_u16(port); };
  EXPECT_TRUE(read_whole_text("65535", read_port));
  EXPECT_EQ(port, 65535);
  // The bound is that of the narrow type, and the message names u16 rather than a wider integer.
  EXPECT_EQ(read_whole_text("65536", read_port).error().text(),
            "invalid value: integer `65536`, expected u16 at line 1 column 5");
  EXPECT_EQ(read_whole_text("\"80\"", read_port).error().text(),
            "invalid type: string \"80\", expected u16 at line 1 column 4");

  std::string text;
  static constexpr FieldSpec kFields[] = {{"text"}};
  static constexpr StructSpec kSpec{"Reason", kFields};
  auto read_reason = [&](Deserializer& d) {
    return d.read_struct(kSpec, [&](Deserializer& d, std::size_t) { return d.read_string(text); });
  };
  // With a single field the message says "1 element", without the plural.
  EXPECT_EQ(read_whole_text("[]", read_reason).error().text(),
            "invalid length 0, expected struct Reason with 1 element at line 1 column 2");
  EXPECT_TRUE(read_whole_text(R"(["why"])", read_reason));
  EXPECT_EQ(text, "why");
}

TEST(Reader, WideRecordsAndOwnChecks) {
  // More fields than one machine word of "seen" bits.
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> k;
    for (int i = 0; i < 70; ++i) k.push_back("k" + std::to_string(i));
    return k;
  }();
  // Built by walking keys, so keys has to be initialised first. k3 is the one field that may be
  // left out.
  static const std::vector<FieldSpec> fields = [] {
    std::vector<FieldSpec> f;
    for (const auto& k : keys)
      f.push_back({k, k == "k3" ? Presence::kDefaulted : Presence::kRequired});
    return f;
  }();
  const StructSpec spec{"Wide", fields};
  std::vector<std::uint32_t> got(70);
  auto read_wide = [&](Deserializer& d) {
    return d.read_struct(spec, [&](Deserializer& d, std::size_t i) {
      if (!d.read_u32(got[i])) return false;
      // A field reader may add a check of its own: for 13 the callback returns the result of
      // fail(), and the read ends with that message.
      return got[i] != 13 || d.fail("unlucky number");
    });
  };
  // Writes the members k0 to k69 without k<skip> and with a second k<repeat> at the end; -1 turns
  // either off. value goes to k69, the others are 1.
  auto object = [&](int skip, int repeat, std::string_view value) {
    std::string text = "{";
    for (int i = 0; i < 70; ++i) {
      if (i == skip) continue;
      text += "\"k" + std::to_string(i) + "\":" + (i == 69 ? std::string(value) : "1") + ",";
    }
    if (repeat >= 0) text += "\"k" + std::to_string(repeat) + "\":1,";
    // Each member was written with a comma after it, and the last of these becomes the closing
    // brace.
    text.back() = '}';
    return text;
  };
  auto text_error = [&](const std::string& text) {
    auto r = read_whole_text(text, read_wide);
    return r ? "ok" : r.error().text();
  };
  auto value_error = [&](const std::string& text) {
    auto r = read_from_value(*parse(text), read_wide);
    return r ? "ok" : r.error().text();
  };
  EXPECT_EQ(text_error(object(3, -1, "7")), "ok");
  EXPECT_EQ(got[69], 7u);
  // Fields 66 and 68 lie past the first 64, so a record of who was seen that stopped at one word
  // would miss or confuse them. The comparison is cut after " at" to leave the column out.
  EXPECT_EQ(text_error(object(66, -1, "7")).substr(0, 22), "missing field `k66` at");
  EXPECT_EQ(text_error(object(-1, 68, "7")).substr(0, 24), "duplicate field `k68` at");
  std::string unlucky = object(-1, -1, "13");
  // k69 is the last member, so its 13 ends one byte before the closing brace.
  EXPECT_EQ(text_error(unlucky),
            "unlucky number at line 1 column " + std::to_string(unlucky.size() - 1));
  EXPECT_EQ(value_error(unlucky), "unlucky number");
  EXPECT_EQ(value_error(object(66, -1, "7")), "missing field `k66`");
}

TEST(ValueReader, ReadsTheSameRecords) {
  auto v = parse(kFull);
  ASSERT_TRUE(v);
  auto r = from_value<Scan>(*v, read_scan);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(*r, full_scan());

  // A repeated key reached the value already resolved: the last one is read.
  EXPECT_EQ(value_scan_error(R"({"repoPath":1,"repoPath":"a","changes":1})"),
            "missing field `firstCommit`");
  const std::string head = R"(["/r",3,-1,42,"high",["f",9],[0.5,1],12)";
  // The value reader agrees with the text reader on most messages but not on shape: an array with
  // one element too many is an invalid length instead of trailing characters, and an empty map for
  // severity asks for a single key instead of reporting an expected value.
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"null", "invalid type: null, expected struct Scan"},
      {"7", "invalid type: integer `7`, expected struct Scan"},
      {"{}", "missing field `repoPath`"},
      {"[]", "invalid length 0, expected struct Scan with 11 elements"},
      {head + "]", "invalid length 10, expected struct Scan with 11 elements"},
      {head + R"(,2,null,[]])", "ok"},
      {head + R"(,2,null,[],1])", "invalid length 12, expected fewer elements in array"},
      // The first faulty member in key byte order fails, whatever the text's order.
      {R"({"pressure":null,"changes":-1})", "invalid value: integer `-1`, expected u32"},
      {with_member("riskScore", "7"), "ok"},
      {with_member("riskScore", "null"), "invalid type: null, expected f64"},
      {with_member("pressure", "[1,\"x\"]"), "invalid type: string \"x\", expected f64"},
      {with_member("notes", "{}"), "invalid type: map, expected a sequence"},
      {with_member("changes", "3.5"), "invalid type: floating point `3.5`, expected u32"},
      {with_member("severity", "\"High\""),
       "unknown variant `High`, expected one of `critical`, `high`, `medium`, `low`"},
      {with_member("severity", R"({"high":null})"), "ok"},
      {with_member("severity", R"({"high":1})"), "invalid type: integer `1`, expected unit"},
      {with_member("severity", "{}"), "invalid value: map, expected map with a single key"},
      {with_member("severity", R"({"high":null,"low":null})"),
       "invalid value: map, expected map with a single key"},
      {with_member("severity", "5"), "invalid type: integer `5`, expected string or map"},
      {with_member("severity", "null"), "invalid type: null, expected string or map"},
      {with_member("worst", "[\"f\"]"), "invalid length 1, expected struct Unit with 2 elements"},
  };
  for (const auto& c : cases) EXPECT_EQ(value_scan_error(c.text), c.error) << c.text;
}

TEST(ValueReader, OptionalAndUsizeFields) {
  // Both variables are shared by all the reads below and are not reset in between, so each check
  // has to follow the read it is about.
  std::optional<std::uint64_t> max_commits;
  std::uint64_t top_n = 100;
  static constexpr FieldSpec kFields[] = {{"maxCommits", Presence::kDefaulted},
                                          {"topN", Presence::kDefaulted}};
  static constexpr StructSpec kSpec{"Options", kFields};
  auto read_options = [&](Deserializer& d) {
    return d.read_struct(kSpec, [&](Deserializer& d, std::size_t i) {
      return i == 0 ? d.read_optional(max_commits, read_usize) : d.read_usize(top_n);
    });
  };
  auto error = [&](std::string_view text) {
    auto r = read_from_value(*parse(text), read_options);
    return r ? "ok" : r.error().text();
  };
  EXPECT_EQ(error(R"({"maxCommits":null,"topN":5})"), "ok");
  EXPECT_FALSE(max_commits);
  EXPECT_EQ(top_n, 5u);
  // One element fills maxCommits, and topN may be cut off the end because it is defaulted.
  EXPECT_EQ(error("[7]"), "ok");
  EXPECT_EQ(max_commits, 7u);
  EXPECT_EQ(error(R"({"topN":-5})"), "invalid value: integer `-5`, expected usize");
  EXPECT_EQ(error(R"({"topN":40.0})"), "invalid type: floating point `40.0`, expected usize");
  EXPECT_EQ(error(R"({"topN":null})"), "invalid type: null, expected usize");
  EXPECT_EQ(error(R"({"topN":"x\ty"})"), "invalid type: string \"x\\ty\", expected usize");
  // The length reported is the full size of the array, 3, where the record has two fields.
  EXPECT_EQ(error("[1,2,3]"), "invalid length 3, expected fewer elements in array");
}

}  // namespace
}  // namespace quarn::json
