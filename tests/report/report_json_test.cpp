/*
 * Checks that a Report survives being written as JSON text or as a json::Value and read back, and
 * that bad input fails with exact messages. The tests start from sample_report or awkward_report,
 * then alter either the written text by string replacement or the value form through member_at,
 * and compare the outcome with a Report changed the same way. is_written_report_json is held
 * against report_from_json as its reference, and written_files against offsets found by cutting
 * the report short. Text from report_to_json has its members in declaration order and text made
 * from a value has them in byte order, so the reader meets both.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "fixtures.h"
#include "json/read.h"
#include "json/value.h"
#include "report/analysis_schema.h"
#include "report/json_report.h"

namespace quarn::report {
namespace {

using json::Value;

// A report exercising the shapes that are easy to get wrong: no worst function, no owner,
// empty lists, a time before 1970 and text that needs escaping.
Report awkward_report() {
  // The position of each file matters to the tests below. Index 0 stays fully filled, index 1
  // loses its optionals and its lists of authors, couplings, reasons and recommendations, and
  // index 2 loses its two number lists. The value form test, for one, expects a null worstFunction
  // at index 1.
  Report r = test::sample_report(3);
  // One string holds backslashes, quotes, a tab, a control character and letters outside ASCII.
  // The slash after \x01 also ends that escape: a hex digit in its place would be read as part of
  // the character code.
  r.repo_path = "C:\\repos\\\"odd\"\tname\x01/ünï";
  r.first_commit = -86400;
  r.files[1].worst_function.reset();
  r.files[1].ownership.reset();
  r.files[1].top_authors.clear();
  r.files[1].couplings.clear();
  r.files[1].reasons.clear();
  r.files[1].recommendations.clear();
  r.files[2].activity.clear();
  r.files[2].pressure.clear();
  return r;
}

TEST(ReportJson, RoundTripsThroughTextAndValue) {
  // The three reports cover an empty file list, fully filled records and the awkward shapes. Text
  // and value are read by separate entry points, so each needs its own round trip.
  for (const Report& r : {test::sample_report(0), test::sample_report(5), awkward_report()}) {
    const std::string text = report_to_json(r);
    auto from_text = report_from_json(text);
    ASSERT_TRUE(from_text.ok()) << from_text.error().text();
    EXPECT_EQ(*from_text, r);

    auto from_value = report_from_value(report_to_value(r));
    ASSERT_TRUE(from_value.ok()) << from_value.error();
    EXPECT_EQ(*from_value, r);

    // The same Report written twice gives the same bytes.
    EXPECT_EQ(report_to_json(*from_text), text);
  }
}

// One text to check, with `what` naming it in failure messages. When the text does not read as a
// Report, `written` is never looked at, and the tables simply hold false there.
struct WrittenCase {
  const char* what;
  std::string text;
  bool written;  // when the text reads as a Report
};

// is_written_report_json answers each text as reading it does: the same error, or whether the
// text is the writer's own.
void expect_checked_as_read(const std::vector<WrittenCase>& cases) {
  // A case where the two functions disagree on success leaves this helper at once, since the lines
  // below would use a result or an error that is not there. A wrong message or answer is just
  // recorded, and the loop goes on.
  for (const WrittenCase& c : cases) {
    auto checked = is_written_report_json(c.text);
    auto read = report_from_json(c.text);
    ASSERT_EQ(checked.ok(), read.ok()) << c.what;
    if (!read.ok()) {
      EXPECT_EQ(checked.error().text(), read.error().text()) << c.what;
      continue;
    }
    EXPECT_EQ(*checked, c.written) << c.what;
    // What is written is what the reader reads, written again.
    if (*checked) {
      EXPECT_EQ(report_to_json(*read), c.text) << c.what;
    }
  }
}

// A stored text is handed on as it is only when it is exactly what writing the Report it holds
// gives; a text that is no Report fails with report_from_json's own error.
TEST(ReportJson, WrittenReportJsonIsTheWriterOwnTextAndFailsAsTheReaderDoes) {
  const Report r = awkward_report();
  const std::string text = report_to_json(r);
  // Changes the last occurrence of `from`. That choice matters: rfind of "}" hits the brace
  // closing the whole report, and "carriesOwnTests":false hits the second file, because the third
  // has rank 3 and holds true. The check on `at` stops a case from passing on unchanged text when
  // the writer's spelling moves on.
  auto replaced = [&](std::string_view from, std::string_view to) {
    std::string changed = text;
    const std::size_t at = changed.rfind(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) changed.replace(at, from.size(), to);
    return changed;
  };
  const std::string first_file = "\"files\":[{";
  // Dropping a file leaves summary.tracked_files at 3. The text still counts as written, which
  // shows that the check is about spelling and not about whether the totals match the list.
  Report fewer = r;
  fewer.files.pop_back();
  Report nan_risk = test::sample_report(2);
  // The writer puts null for a number that is not finite, and the reader refuses null for
  // riskScore. This text therefore comes straight from the writer and still has to fail with the
  // reader's error.
  nan_risk.files[1].risk_score = std::numeric_limits<double>::quiet_NaN();
  // The cases marked false before the reader's own errors all hold a readable Report spelt in
  // another way: 1e1 is the same number as 10.0, an escaped slash is the same character, an
  // unknown key is skipped. The later ones break the text itself or a record in it, so there the
  // two functions must agree on the error message.
  const std::vector<WrittenCase> cases = {
      {"as written", text, true},
      {"no files", report_to_json(test::sample_report(0)), true},
      {"a file changed, as written",
       replaced("\"carriesOwnTests\":false", "\"carriesOwnTests\":true"), true},
      {"a file fewer, as written", report_to_json(fewer), true},
      {"white space after it", text + "\n", false},
      {"indented", record_to_json(r, true), false},
      {"white space inside the head", replaced("\"summary\":", "\"summary\": "), false},
      {"white space before the files", replaced(first_file, "\"files\": [{"), false},
      {"white space between files", replaced("},{\"path\"", "}, {\"path\""), false},
      {"white space in an empty list",
       [] {
         // The report without files is used because its list is written as "files":[], ten
         // characters that are replaced by the same list with a space inside.
         std::string t = report_to_json(test::sample_report(0));
         t.replace(t.find("\"files\":[]"), 10, "\"files\":[ ]");
         return t;
       }(),
       false},
      {"white space in the tail", replaced("\"durationMs\":", "\"durationMs\": "), false},
      {"a number spelt otherwise", replaced("\"bucketDays\":10.0", "\"bucketDays\":1e1"), false},
      {"a key more in a file",
       replaced("\"carriesOwnTests\":false,", "\"carriesOwnTests\":false,\"x\":1,"), false},
      {"a key more at the end", replaced("}", ",\"x\":1}"), false},
      {"a character escaped that is not", replaced("/\u00fcn", "\\/\u00fcn"), false},
      {"members in another order", json::to_json(report_to_value(r)), false},
      // Not reports: the reader's own errors.
      {"the text cut short", text.substr(0, text.size() - 1), false},
      {"cut inside the files", text.substr(0, text.find("},{") + 1), false},
      {"a file that is no record", replaced(first_file, "\"files\":[7,{"), false},
      {"a missing member", replaced("\"durationMs\":", "\"durationMS\":"), false},
      {"a file's number not finite", report_to_json(nan_risk), false},
      {"trailing characters", text + "x", false},
      {"empty", "", false},
  };
  expect_checked_as_read(cases);
}

// A report of megabytes has its files checked in runs on several threads: a change or a fault
// in any run, and around the list, still gives the answer or the error of reading in order.
TEST(ReportJson, LargeWrittenReportJsonIsCheckedAsInOrder) {
  const Report r = test::sample_report(420);
  const std::string text = report_to_json(r);
  // 512 << 10 is 524288 bytes. The assertion keeps this input large, so that a leaner fixture or
  // writer cannot quietly turn the test into another check of a small text.
  ASSERT_GT(text.size(), std::size_t{512} << 10);
  // Replaces the first `from` after the given share of the text: a third falls in an early run,
  // a share of 1 means the last file.
  auto replaced = [&](double share, std::string_view from, std::string_view to) {
    // Just one place changes, so a case shows whether a single altered record among 420 is
    // noticed. As above, a `from` that is not found fails the test instead of leaving the text as
    // it was.
    std::string changed = text;
    const std::size_t at =
        share < 1
            ? changed.find(from, static_cast<std::size_t>(static_cast<double>(text.size()) * share))
            : changed.rfind(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) changed.replace(at, from.size(), to);
    return changed;
  };
  Report cut_looking = r;
  // A file record ends with its recommendations list, so "]},{" is what really stands between two
  // files. In the written path the quotes get escaped but those five characters stay as they are,
  // so a search for them alone would cut inside a string. The report must nevertheless be accepted
  // as the writer's own.
  for (FileMetrics& f : cut_looking.files) f.path += "]},{\"path\":\"x\"";
  // The faults are spread over an early record, the last record, the separators and the text after
  // the list. The one that puts a quote after "durationMs": opens a string that never closes, and
  // the cut at nine tenths ends the text while files are still being listed.
  const std::vector<WrittenCase> cases = {
      {"as written", text, true},
      {"paths holding what stands between files", report_to_json(cut_looking), true},
      {"a number spelt otherwise early",
       replaced(1.0 / 3, "\"trendRatio\":1.25", "\"trendRatio\":1.250"), false},
      {"a character escaped that is not, last", replaced(1, "Split the", "Split\\u0020the"), false},
      {"white space between files early", replaced(1.0 / 3, "]},{\"path\"", "]}, {\"path\""),
       false},
      {"white space before the list closes",
       replaced(1, "]}],\"durationMs\"", "]} ],\"durationMs\""), false},
      {"white space after it", text + "\n", false},
      // Not reports: the reader's own errors.
      {"a broken record early", replaced(1.0 / 3, "\"changes\":", "\"changes\":x"), false},
      {"a space for a comma between files early", replaced(1.0 / 3, "]},{\"path\"", "]} {\"path\""),
       false},
      {"a broken record last", replaced(1, "\"lines\":", "\"lines\":-"), false},
      {"cut short inside the files", text.substr(0, text.size() / 10 * 9), false},
      {"a broken tail", replaced(1, "\"durationMs\":", "\"durationMs\":\""), false},
      {"trailing characters", text + "x", false},
  };
  expect_checked_as_read(cases);
}

// Where each file's record begins in the written text, found independently: the list's "]" in
// the text of the report cut down to the files before it (one place further, for its comma).
TEST(ReportJson, WrittenFilesAreFoundWhereTheirRecordsBegin) {
  // These paths imitate the list's opening, the gap between records and the start of the factors.
  // A search that does not tell strings from structure would report positions inside them.
  Report marked = awkward_report();
  marked.repo_path = "/r/\"files\":[{\"path\":1}]";
  for (FileMetrics& f : marked.files) f.path += "]},{\"path\":\"files\":[,\"factors\":";
  for (const Report& r :
       {test::sample_report(0), test::sample_report(1), awkward_report(), marked}) {
    const std::string text = report_to_json(r);
    std::vector<std::size_t> expected;
    for (std::size_t k = 0; k < r.files.size(); ++k) {
      Report before = r;
      before.files.resize(k);
      // Cutting the list leaves the summary untouched, so both texts are equal up to the point of
      // the cut. With k = 0 the "]" stands exactly where the first record begins; with k = 2 it
      // stands where the full text has the comma, hence the one added. rfind finds the right
      // bracket because just the number durationMs follows the list.
      expected.push_back(report_to_json(before).rfind(']') + (k > 0 ? 1 : 0));
    }
    auto files = written_files(text);
    ASSERT_TRUE(files) << r.files.size();
    EXPECT_EQ(files->starts, expected) << r.files.size();
    // `end` is the offset of the "]" closing the list, also when the list is empty. The 15
    // characters compared are that bracket, the comma and the next key with its colon.
    EXPECT_EQ(text.substr(files->end, 15), "],\"durationMs\":") << r.files.size();
    // Each record's details begin with its factors, the members before them end with its trend.
    ASSERT_EQ(files->details.size(), r.files.size());
    for (std::size_t k = 0; k < r.files.size(); ++k) {
      // The details of a record must lie strictly between its own start and the next record's, or
      // the end of the list for the last one.
      const std::size_t next = k + 1 < r.files.size() ? files->starts[k + 1] : files->end;
      EXPECT_GT(files->details[k], files->starts[k]);
      EXPECT_LT(files->details[k], next);
      EXPECT_EQ(text.substr(files->details[k], 11), ",\"factors\":");
      // The head is the part of a record before its factors. Looking for "factors": with plain
      // quotes is sound even for the marked paths, where the writer has put a backslash before
      // each quote.
      const std::string head = text.substr(files->starts[k], files->details[k] - files->starts[k]);
      EXPECT_NE(head.rfind(",\"trendRatio\":"), std::string::npos);
      EXPECT_EQ(head.find("\"factors\":"), std::string::npos);
    }
  }
  // A record without its factors: the records are found, their details are not.
  std::string text = report_to_json(awkward_report());
  // rfind picks the last file's factors, and the new key has the same length, so no offset in the
  // text moves. One record without the expected key is enough to leave `details` empty for the
  // whole list, while `starts` still holds an entry for each file.
  const std::size_t factors = text.rfind(",\"factors\":");
  ASSERT_NE(factors, std::string::npos);
  text.replace(factors, 11, ",\"factorz\":");
  auto files = written_files(text);
  ASSERT_TRUE(files);
  EXPECT_EQ(files->starts.size(), awkward_report().files.size());
  EXPECT_TRUE(files->details.empty());
  // A text without a files list, or with nothing in it, gives no result at all, unlike a report
  // whose list is empty.
  EXPECT_FALSE(written_files("{\"repoPath\":\"/r\",\"durationMs\":1}"));
  EXPECT_FALSE(written_files(""));
}

TEST(ReportJson, CompactTextIsExact) {
  Report r = awkward_report();
  // Removing the filled first file leaves the two unusual records, so the golden text pins down
  // how null, empty lists and escaped characters are written.
  r.files.erase(r.files.begin());
  const std::string text = report_to_json(r);
  EXPECT_EQ(text, test::golden("report_two_files.json", text));
}

TEST(ReportJson, ValueFormDiffersFromTextOnlyInMemberOrder) {
  const Report r = awkward_report();
  const std::string compact = report_to_json(r);
  const Value value = report_to_value(r);
  auto parsed = json::parse(compact);
  ASSERT_TRUE(parsed.ok()) << parsed.error().text();
  EXPECT_EQ(*parsed, value);  // number classes included: firstCommit is a negative integer

  const std::string sorted = json::to_json(value);
  // rfind with position 0 can match at the start alone, so a result of 0 means "begins with". The
  // compact text opens with the first declared member, the sorted one with the first in byte
  // order.
  EXPECT_EQ(compact.rfind("{\"repoPath\":", 0), 0u);
  EXPECT_EQ(sorted.rfind("{\"analyzedCommits\":1234,\"bucketDays\":10.0,", 0), 0u);
  EXPECT_NE(sorted.find("\"firstCommit\":-86400,"), std::string::npos);
  // In byte order summary is the last member of the report and trackedFiles the last within
  // summary, hence the two closing braces.
  EXPECT_TRUE(sorted.ends_with(",\"trackedFiles\":3}}")) << sorted;
  EXPECT_NE(sorted.find("\"summary\":{\"bugfixCommits\":150,"), std::string::npos);

  const std::string file = json::to_json(value.find("files")->as_array()[1]);
  EXPECT_EQ(file.rfind("{\"activity\":[", 0), 0u);
  // Order goes by bytes, not by alphabet: the capital R of bugfixRatio comes before the small e of
  // bugfixes, and the capital C of testCochange before the e of testedChanges.
  EXPECT_LT(file.find("\"bugfixRatio\""), file.find("\"bugfixes\""));
  EXPECT_LT(file.find("\"testCochange\""), file.find("\"testedChanges\""));
  // Index 1 is the file whose worst function was reset. The member is still present in the value
  // form, holding null.
  EXPECT_TRUE(file.ends_with(",\"worstFunction\":null}")) << file;
}

TEST(ReportJson, NotFiniteNumbersAreWrittenNullAndRefusedOnRead) {
  Report r = test::sample_report(1);
  r.files[0].pressure[2] = std::numeric_limits<double>::quiet_NaN();
  r.files[0].risk_score = std::numeric_limits<double>::infinity();
  const std::string text = report_to_json(r);
  // For rank 1 the list runs 0.125, 0.625, 1.125, 1.625. The NaN takes the third place and its
  // neighbours keep theirs.
  EXPECT_NE(text.find("\"pressure\":[0.125,0.625,null,1.625,"), std::string::npos);
  EXPECT_NE(text.find("\"riskScore\":null,"), std::string::npos);

  auto from_text = report_from_json(text);
  ASSERT_FALSE(from_text.ok());
  // riskScore is written before pressure, so its null is the one the text reader stops at. The
  // column is that of the last letter of null, counted from 1: "riskScore":null is 16 characters
  // long, so adding 16 to its offset from 0 gives it. The value reader words the error the same
  // way but has no position to add.
  EXPECT_EQ(from_text.error().text(), "invalid type: null, expected f64 at line 1 column " +
                                          std::to_string(text.find("\"riskScore\":null") + 16));

  const Value value = report_to_value(r);
  EXPECT_TRUE(value.find("files")->as_array()[0].find("riskScore")->is_null());
  auto from_value = report_from_value(value);
  ASSERT_FALSE(from_value.ok());
  EXPECT_EQ(from_value.error(), "invalid type: null, expected f64");
}

TEST(ReportJson, WholeTextErrorsCarryTheirPositions) {
  const std::string valid = report_to_json(test::sample_report(1));
  // Columns count from 1 and point at the character where the fault became known. A missing field
  // shows at the closing brace, column 2 of {}. The repeated key fills columns 17 to 26 and is
  // refused at its closing quote, before its value is read. RepoPath with a capital R is an
  // unknown key, so repoPath still counts as missing. Empty text gives column 0.
  const std::pair<std::string, std::string> cases[] = {
      {"{}", "missing field `repoPath` at line 1 column 2"},
      {"[]", "invalid length 0, expected struct Report with 11 elements at line 1 column 2"},
      {"null", "invalid type: null, expected struct Report at line 1 column 4"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"{\"repoPath\":\"a\",\"repoPath\":\"a\"}", "duplicate field `repoPath` at line 1 column 26"},
      {"{\"RepoPath\":\"a\",\n\"x\":[1]}", "missing field `repoPath` at line 2 column 8"},
      {valid + "\n  x", "trailing characters at line 2 column 3"},
  };
  for (const auto& [text, message] : cases) {
    auto r = report_from_json(text);
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_EQ(r.error().text(), message) << text;
  }
  // Blanks and line ends after the report are no trailing characters.
  EXPECT_TRUE(report_from_json(valid + " \n\r\t").ok());
}

TEST(ReportJson, KeysInAnyOrderEscapedOrUnknownStillRead) {
  const Report r = test::sample_report(2);
  // Members in byte order rather than declaration order, plus keys the record does not know.
  Value value = report_to_value(r);
  // The unknown key holds nested lists, objects and null, so skipping it means passing over a
  // whole value and not just one token.
  value.as_object().set("extra", json::parse("[{\"a\":[1,{\"b\":null}]},[[]],\"x\"]").value());
  std::string text = json::to_json(value);
  // Position 1 is just after the opening brace. The text now has "extra" twice, which is accepted
  // for an unknown key, whereas a repeated known key is an error.
  text.insert(1, "\"extra\":0,");
  auto read = report_from_json(text);
  ASSERT_TRUE(read.ok()) << read.error().text();
  EXPECT_EQ(*read, r);

  // A key spelt with an escape is the same key.
  std::string escaped = report_to_json(r);
  escaped.replace(escaped.find("\"repoPath\""), 10, "\"repo\\u0050ath\"");
  read = report_from_json(escaped);
  ASSERT_TRUE(read.ok()) << read.error().text();
  EXPECT_EQ(*read, r);
}

// ---- one field changed at a time, read from text and from a value ----

// The member at `path` (object keys, or array indices as digits) of `v`.
Value& member_at(Value& v, const std::vector<std::string>& path) {
  // Each step goes one level down, as index or as key depending on what the current value is; an
  // empty path gives `v` itself. The result refers into `v`, so assigning to it changes the
  // document in place. An absent key throws, which fails the test with the name of the step.
  Value* at = &v;
  for (const std::string& step : path) {
    at = at->is_array() ? &at->as_array()[std::stoul(step)] : at->as_object().find(step);
    if (at == nullptr) throw std::logic_error("no member " + step);
  }
  return *at;
}

// The values of a record object in declaration order, as its array layout holds them.
Value as_array_layout(const Value& object, const std::vector<std::string>& keys) {
  Value::Array array;
  // Each name in `keys` has to be a member of `object`, since the result of find is used
  // unchecked. The order of `keys` decides which field an element stands for.
  for (const std::string& k : keys) array.push_back(*object.find(k));
  return Value(std::move(array));
}

// Array elements carry no names, so this order is what gives them meaning and has to follow the
// record's declaration. It lists 30 names, the number the length errors quote.
const std::vector<std::string> kFileKeys = {"path",
                                            "kind",
                                            "changes",
                                            "bugfixes",
                                            "bugfixRatio",
                                            "authors",
                                            "conflicts",
                                            "lines",
                                            "maxNesting",
                                            "decisions",
                                            "worstFunction",
                                            "recentChanges",
                                            "firstChange",
                                            "lastChange",
                                            "riskScore",
                                            "severity",
                                            "activity",
                                            "pressure",
                                            "trend",
                                            "trendRatio",
                                            "factors",
                                            "topAuthors",
                                            "couplings",
                                            "testedChanges",
                                            "testCochange",
                                            "hasDedicatedTest",
                                            "carriesOwnTests",
                                            "ownership",
                                            "reasons",
                                            "recommendations"};

// The first file of sample_report(1) as an array of the wanted length. Shorter arrays lose their
// last fields; for 31 a number is added first, so that the surplus element is a 1 and not the
// filler that resize would put in.
Value file_array(size_t elements) {
  Value v = as_array_layout(report_to_value(test::sample_report(1)).find("files")->as_array()[0],
                            kFileKeys);
  if (elements > 30) v.as_array().push_back(Value(1));
  v.as_array().resize(elements);
  return v;
}

// Spares the tables some nesting when they need a small object, such as an enum written as
// {"high": null}.
Value object(std::vector<json::Object::Member> members) {
  return Value(json::Object::from_members(std::move(members)));
}

// Describes one change and its outcome for both readers. `error` leaves out the position, since
// the value reader has none, and an empty `value_error` means both use the same words. `expect`
// does nothing unless given, which suits a replacement that reads back as the same Report.
struct FieldCase {
  const char* name;
  std::vector<std::string> path;     // what to change in the value form of sample_report(1)
  std::optional<Value> replacement;  // none: remove the member
  std::string error;                 // empty: reads, and equals sample_report(1) after `expect`
  std::string value_error = "";      // where reading a value words it differently
  std::function<void(Report&)> expect = [](Report&) {};
};

std::vector<FieldCase> field_cases() {
  // Path to a member of the single file in sample_report(1).
  const auto file = [](const char* key) { return std::vector<std::string>{"files", "0", key}; };
  // The array cases show which fields may be left off the end. With 23 elements the next five,
  // testedChanges to ownership, take defaults, so the error names 28, the index of the required
  // reasons. With 10 it stops at worstFunction: absent as a key that field reads as none, but in
  // an array its place must be filled. In the enum cases for null and number, and for 31 elements,
  // the text reader has its own wording, so `value_error` is given too.
  return {
      {"u32 upper bound", file("changes"), Value(4294967295u), "", "",
       [](Report& r) { r.files[0].changes = 4294967295u; }},
      {"u32 overflow", file("changes"), Value(uint64_t{4294967296}),
       "invalid value: integer `4294967296`, expected u32"},
      {"u32 negative", file("changes"), Value(-1), "invalid value: integer `-1`, expected u32"},
      {"u32 float", file("changes"), Value(3.0),
       "invalid type: floating point `3.0`, expected u32"},
      {"u32 string", file("changes"), Value("3"), "invalid type: string \"3\", expected u32"},
      {"u64 negative", {"durationMs"}, Value(-1), "invalid value: integer `-1`, expected u64"},
      {"i64 negative", {"firstCommit"}, Value(-1), "", "", [](Report& r) { r.first_commit = -1; }},
      {"f64 from integer", file("riskScore"), Value(42), "", "",
       [](Report& r) { r.files[0].risk_score = 42.0; }},
      {"f64 null", file("riskScore"), Value(), "invalid type: null, expected f64"},
      {"f64 null in list",
       {"files", "0", "pressure", "3"},
       Value(),
       "invalid type: null, expected f64"},
      {"double from integer",
       {"bucketDays"},
       Value(7),
       "",
       "",
       [](Report& r) { r.bucket_days = 7.0; }},
      {"text from number",
       {"headBranch"},
       Value(1),
       "invalid type: integer `1`, expected a string"},
      {"bool from text", file("hasDedicatedTest"), Value("true"),
       "invalid type: string \"true\", expected a boolean"},
      {"list null", file("activity"), Value(), "invalid type: null, expected a sequence"},
      {"list empty", file("reasons"), Value(Value::Array{}), "", "",
       [](Report& r) { r.files[0].reasons.clear(); }},
      {"enum capital", file("severity"), Value("High"),
       "unknown variant `High`, expected one of `critical`, `high`, `medium`, `low`"},
      {"enum other list", file("kind"), Value("source"),
       "unknown variant `source`, expected one of `code`, `docs`, `config`, `test`"},
      {"enum object form", file("severity"), object({{"high", Value()}}), "", "",
       [](Report& r) { r.files[0].severity = Severity::high; }},
      {"enum object non-null", file("severity"), object({{"high", Value(1)}}),
       "invalid type: integer `1`, expected unit"},
      {"enum null", file("trend"), Value(), "expected value",
       "invalid type: null, expected string or map"},
      {"enum number", file("trend"), Value(5), "expected value",
       "invalid type: integer `5`, expected string or map"},
      {"optional null", file("worstFunction"), Value(), "", "",
       [](Report& r) { r.files[0].worst_function.reset(); }},
      {"optional as array", file("worstFunction"),
       Value(Value::Array{Value("f"), Value(3), Value(9)}), "", "",
       [](Report& r) {
         // The array form is matched by position, so "f", 3 and 9 fill the members in the order
         // they are declared.
         r.files[0].worst_function = WorstFunction{"f", 3, 9};
       }},
      {"optional wrong kind", file("worstFunction"), Value(5),
       "invalid type: integer `5`, expected struct WorstFunction"},
      {"short nested array",
       {"files", "0", "couplings", "0"},
       Value(Value::Array{Value("a"), Value(1)}),
       "invalid length 2, expected struct Coupling with 3 elements"},
      {"missing required", file("reasons"), std::nullopt, "missing field `reasons`"},
      {"missing summary count",
       {"summary", "contributors"},
       std::nullopt,
       "missing field `contributors`"},
      {"missing impact",
       {"files", "0", "reasons", "0", "impact"},
       std::nullopt,
       "missing field `impact`"},
      {"files array of 30", {"files", "0"}, file_array(30), ""},
      {"files array of 29",
       {"files", "0"},
       file_array(29),
       "invalid length 29, expected struct FileMetrics with 30 elements"},
      {"files array of 23",
       {"files", "0"},
       file_array(23),
       "invalid length 28, expected struct FileMetrics with 30 elements"},
      {"files array of 10",
       {"files", "0"},
       file_array(10),
       "invalid length 10, expected struct FileMetrics with 30 elements"},
      {"files array of 31",
       {"files", "0"},
       file_array(31),
       "trailing characters",
       "invalid length 31, expected fewer elements in array"},
  };
}

TEST(ReportJson, FieldsAreCheckedByKind) {
  for (const FieldCase& c : field_cases()) {
    SCOPED_TRACE(c.name);
    // The value is built anew for each case, so one change never carries over into the next.
    Value value = report_to_value(test::sample_report(1));
    if (c.replacement) {
      member_at(value, c.path) = *c.replacement;
    } else {
      // Removing a member needs the object around it, which is the path without its last step; for
      // a member of the report itself that is the empty path and so the root. The assertion on
      // erase catches a misspelt key, which would otherwise leave the document complete.
      std::vector<std::string> parent(c.path.begin(), c.path.end() - 1);
      ASSERT_TRUE(member_at(value, parent).as_object().erase(c.path.back()));
    }
    auto from_text = report_from_json(json::to_json(value));
    auto from_value = report_from_value(value);
    if (c.error.empty()) {
      Report expected = test::sample_report(1);
      c.expect(expected);
      ASSERT_TRUE(from_text.ok()) << from_text.error().text();
      ASSERT_TRUE(from_value.ok()) << from_value.error();
      EXPECT_EQ(*from_text, expected);
      EXPECT_EQ(*from_value, expected);
    } else {
      ASSERT_FALSE(from_text.ok());
      ASSERT_FALSE(from_value.ok());
      // `message` is the error without line and column, unlike text(), so the table does not
      // depend on where a member ends up in the written text.
      EXPECT_EQ(from_text.error().message, c.error);
      EXPECT_EQ(from_value.error(), c.value_error.empty() ? c.error : c.value_error);
    }
  }
}

TEST(ReportJson, AbsentDefaultedFieldsTakeTheirDefaults) {
  Report expected = test::sample_report(1);
  Value value = report_to_value(expected);
  auto& summary = member_at(value, {"summary"}).as_object();
  auto& file = member_at(value, {"files", "0"}).as_object();
  auto& author = member_at(value, {"files", "0", "topAuthors", "0"}).as_object();
  // The keys erased here and below are those a reader may find absent: counts and ratios fall back
  // to 0, flags to false, and the two optionals to none.
  for (const char* key : {"testedChanges", "measuredChanges", "knowledgeRiskFiles"}) {
    summary.erase(key);
  }
  for (const char* key : {"worstFunction", "testedChanges", "testCochange", "hasDedicatedTest",
                          "carriesOwnTests", "ownership"}) {
    file.erase(key);
  }
  author.erase("lastChange");

  // The expected report is changed by hand alongside the value. For rank 1 this turns
  // tested_changes from 1, and test_cochange from 1/43, into 0, so defaults that were not applied
  // would show in the comparison.
  expected.summary.tested_changes = expected.summary.measured_changes =
      expected.summary.knowledge_risk_files = 0;
  FileMetrics& f = expected.files[0];
  f.worst_function.reset();
  f.tested_changes = 0;
  f.test_cochange = 0.0;
  f.has_dedicated_test = f.carries_own_tests = false;
  f.ownership.reset();
  f.top_authors[0].last_change = 0;

  auto from_text = report_from_json(json::to_json(value));
  ASSERT_TRUE(from_text.ok()) << from_text.error().text();
  EXPECT_EQ(*from_text, expected);
  auto from_value = report_from_value(value);
  ASSERT_TRUE(from_value.ok()) << from_value.error();
  EXPECT_EQ(*from_value, expected);
}

TEST(ReportJson, ShortArraysOfDefaultedRecordsAreComplete) {
  Report expected = test::sample_report(1);
  Value value = report_to_value(expected);
  // The first ten summary fields in declared order. The three left off are the last ones and have
  // defaults, so an array that ends here is complete.
  const std::vector<std::string> summary_keys = {
      "trackedFiles", "critical",      "high",        "medium",       "low",
      "contributors", "bugfixCommits", "bugfixRatio", "mergeCommits", "conflictedMerges"};
  // as_array_layout copies the members into a new value before the assignment, so replacing the
  // very object it reads from does no harm.
  member_at(value, {"summary"}) = as_array_layout(member_at(value, {"summary"}), summary_keys);
  member_at(value, {"files", "0", "topAuthors", "1"}) = as_array_layout(
      member_at(value, {"files", "0", "topAuthors", "1"}), {"author", "changes", "share"});
  expected.summary.tested_changes = expected.summary.measured_changes =
      expected.summary.knowledge_risk_files = 0;
  // The second author's time was -86400. The array form stops after the share, so the default of 0
  // takes its place.
  expected.files[0].top_authors[1].last_change = 0;

  auto read = report_from_json(json::to_json(value));
  ASSERT_TRUE(read.ok()) << read.error().text();
  EXPECT_EQ(*read, expected);
}

TEST(ReportJson, ValueReaderErrors) {
  const Value valid = report_to_value(test::sample_report(1));
  const std::vector<std::string> report_keys = {
      "repoPath",   "headBranch",  "analyzedCommits", "firstCommit", "lastCommit", "bucketStarts",
      "bucketDays", "ignoreRules", "summary",         "files",       "durationMs"};
  // Eleven elements are a complete report in array form and must read as one, checked after the
  // errors; a twelfth is refused.
  Value eleven = as_array_layout(valid, report_keys);
  Value twelve = eleven;
  twelve.as_array().push_back(Value(0));
  Value both_bad = valid;
  member_at(both_bad, {"summary"}) = Value("no");
  member_at(both_bad, {"files"}) = Value(1);

  // Wrong members are met in the value's byte order, but a missing one is looked up in declared
  // order: the empty object is told of repoPath, although analyzedCommits sorts before it.
  const std::pair<Value, std::string> cases[] = {
      {Value(), "invalid type: null, expected struct Report"},
      {Value("x"), "invalid type: string \"x\", expected struct Report"},
      {Value(json::Object{}), "missing field `repoPath`"},
      {Value(Value::Array{}), "invalid length 0, expected struct Report with 11 elements"},
      {twelve, "invalid length 12, expected fewer elements in array"},
      {both_bad, "invalid type: integer `1`, expected a sequence"},  // `files` sorts first
  };
  for (const auto& [value, message] : cases) {
    auto r = report_from_value(value);
    ASSERT_FALSE(r.ok()) << message;
    EXPECT_EQ(r.error(), message);
  }
  auto read = report_from_value(eleven);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(*read, test::sample_report(1));

  // An enum in object form needs exactly one key to name the variant, so both the empty object and
  // one with two keys are refused, even though each key alone would be a valid name.
  for (const Value& severity :
       {Value(json::Object{}), object({{"high", Value()}, {"low", Value()}})}) {
    Value v = valid;
    member_at(v, {"files", "0", "severity"}) = severity;
    auto r = report_from_value(v);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "invalid value: map, expected map with a single key");
  }
}

}  // namespace
}  // namespace quarn::report
