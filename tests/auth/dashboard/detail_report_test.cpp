// The stored report views: the desktop program's own reports read, absent keys take their
// defaults, and one fault anywhere makes the whole report unreadable with the reader's message.
#include "auth/records/detail_report.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "fixtures.h"
#include "json/value.h"
#include "report/json_report.h"

namespace quarn::auth {
namespace {

// Feeds JSON texts to the three readers of a stored report: the full read, the ranking for the
// scan page and the read for a single file's page. The small tests build their texts from this
// summary and a file with just its required keys, then check values, defaults or the start of the
// error message. The large tests alter one spot in a report of 900 files and require the two
// lesser reads to succeed or fail exactly as the full read does. The ten counts here all differ,
// so a mix-up between two keys can show.
constexpr std::string_view kSummary =
    R"({"critical":1,"high":2,"medium":3,"low":4,"trackedFiles":10,"contributors":5,)"
    R"("bugfixCommits":6,"testedChanges":7,"measuredChanges":8,"knowledgeRiskFiles":9})";
// A file with only its required keys.
constexpr std::string_view kBareFile =
    R"({"path":"a.rs","changes":3,"bugfixes":1,"authors":2,"conflicts":0,"riskScore":42,)"
    R"("severity":"high","trend":"stable"})";

// `files` is the inside of the array: file objects joined by commas, without the brackets.
std::string with_files(std::string_view files) {
  return R"({"summary":)" + std::string(kSummary) + R"(,"files":[)" + std::string(files) + "]}";
}

// A bare file with one more member (`extra` is `"key":value`) or a member replaced.
std::string file_with(std::string_view extra) {
  // The member goes in just before the closing brace, after all the others. A key the bare file
  // already has is therefore present twice, which the reader refuses as a duplicate field; to
  // change a required value, a test has to write the whole file out.
  std::string f(kBareFile);
  f.insert(f.size() - 1, "," + std::string(extra));
  return f;
}

TEST(DetailReport, ReadsTheDesktopProgramsReportAsStored) {
  // As the upload stores it: compact, keys in byte order, with every key the views skip.
  const report::Report desktop = report::test::sample_report(3);
  const std::string stored = json::to_json(report::report_to_value(desktop));
  auto read = records::parse_detail_report(stored);
  ASSERT_TRUE(read.ok()) << read.error().text();
  EXPECT_EQ(read->summary.critical, desktop.summary.critical);
  EXPECT_EQ(read->summary.tracked_files, 3u);
  EXPECT_EQ(read->summary.measured_changes, 300u);
  EXPECT_EQ(read->summary.knowledge_risk_files, 4u);
  ASSERT_EQ(read->files.size(), 3u);
  // The middle one of three files, so that values taken from a neighbour would be noticed. The
  // sample numbers its names from 1, which is why files[1] has the function "parse_2".
  const records::DetailFile& f = read->files[1];
  const report::FileMetrics& d = desktop.files[1];
  EXPECT_EQ(f.path, d.path);
  EXPECT_EQ(f.changes, d.changes);
  EXPECT_EQ(f.last_change, d.last_change);
  EXPECT_EQ(f.risk_score, d.risk_score);
  EXPECT_EQ(f.activity, d.activity);
  EXPECT_EQ(f.pressure, d.pressure);
  EXPECT_EQ(f.factors.complexity, d.factors.complexity);
  ASSERT_TRUE(f.worst_function);
  EXPECT_EQ(f.worst_function->name, "parse_2");
  ASSERT_EQ(f.top_authors.size(), 2u);
  // The quotes were escaped when the report was written and must come back as plain characters.
  EXPECT_EQ(f.top_authors[1].author, "Bob \"the builder\"");
  ASSERT_TRUE(f.ownership);
  EXPECT_EQ(f.ownership->silent_days, 200.5);
  ASSERT_EQ(f.reasons.size(), 2u);
  EXPECT_EQ(f.reasons[0].text, "Changed 46 times");
  EXPECT_EQ(f.recommendations, d.recommendations);
  EXPECT_EQ(f.test_cochange, d.test_cochange);

  // Its keys in declaration order read the same.
  EXPECT_TRUE(records::parse_detail_report(report::report_to_json(desktop)).ok());
}

TEST(DetailReport, AbsentKeysTakeTheirDefaults) {
  auto read = records::parse_detail_report(with_files(kBareFile));
  ASSERT_TRUE(read.ok()) << read.error().text();
  const records::DetailFile& f = read->files.at(0);
  EXPECT_EQ(f.kind, "");
  // These are unsigned counts, so a sum of zero stands for a zero in each of them.
  EXPECT_EQ(f.lines + f.max_nesting + f.decisions + f.tested_changes, 0u);
  EXPECT_EQ(f.last_change, 0);
  // Written as the integer 42 in the text: a field that holds a floating-point number takes whole
  // numbers too, though not the other way round.
  EXPECT_EQ(f.risk_score, 42.0);
  EXPECT_EQ(f.trend_ratio, 0.0);
  EXPECT_EQ(f.factors.change_frequency + f.factors.recency + f.factors.complexity, 0.0);
  EXPECT_FALSE(f.worst_function || f.ownership || f.test_cochange);
  EXPECT_FALSE(f.has_dedicated_test || f.carries_own_tests);
  EXPECT_TRUE(f.activity.empty() && f.pressure.empty() && f.top_authors.empty() &&
              f.couplings.empty() && f.reasons.empty() && f.recommendations.empty());

  // "files" comes ahead of "summary" here, so the order of the keys is free. The three counts left
  // out are the ones that have defaults.
  auto summary = records::parse_detail_report(
      R"({"files":[],"summary":{"critical":1,"high":2,"medium":3,"low":4,"trackedFiles":5,)"
      R"("contributors":6,"bugfixCommits":7}})");
  ASSERT_TRUE(summary.ok()) << summary.error().text();
  EXPECT_TRUE(summary->files.empty());
  EXPECT_EQ(summary->summary.bugfix_commits, 7u);
  EXPECT_EQ(summary->summary.tested_changes + summary->summary.measured_changes +
                summary->summary.knowledge_risk_files,
            0u);
}

TEST(DetailReport, AcceptedVariants) {
  // Cases 2, 6 and 7 are read again by their index after the loop, so a new case belongs at the
  // end.
  const std::string cases[] = {
      with_files(file_with(R"("testCochange":null)")),
      with_files(file_with(R"("severity2":1,"severity2":[null])")),  // unknown key twice
      with_files(file_with(R"("ownership":{"owner":"ann","share":0.5})")),
      with_files(file_with(R"("factors":{"changeFrequency":1,"bugfixPressure":0,)"
                           R"("authorSpread":0,"conflictRate":0,"recency":0.5})")),
      // Free words where the desktop program writes one of a few.
      R"({"summary":)" + std::string(kSummary) +
          R"(,"files":[{"path":"a","changes":3,"bugfixes":1,"authors":2,"conflicts":0,)"
          R"("riskScore":1.5,"severity":"SEVERE","trend":""}]})",
      with_files(kBareFile) + " \n\t\r ",
      R"({"summary":[1,2,3,4,5,6,7],"files":[]})",
      // A file as an array stopping where every later key has its default.
      with_files(R"(["a.rs","code",3,1,2,0,10,2,5,null,0,42.5,"low",[1,2],[3.5],"rising"])"),
  };
  for (const std::string& text : cases) {
    auto read = records::parse_detail_report(text);
    // The streamed part runs only when the expectation fails, so error() is not asked of a result
    // that holds a report.
    EXPECT_TRUE(read.ok()) << text << "\n" << read.error().text();
  }
  auto arrays = records::parse_detail_report(cases[7]);
  ASSERT_TRUE(arrays.ok());
  // In an array the position takes the place of the key: the pressure is the fifteenth element and
  // the trend the sixteenth and last one given. The remaining 11 of the 27 take their defaults.
  EXPECT_EQ(arrays->files[0].trend, "rising");
  EXPECT_EQ(arrays->files[0].pressure, std::vector<double>{3.5});
  // Seven numbers fill the summary as far as the last count without a default; the three after it
  // become 0.
  EXPECT_EQ(records::parse_detail_report(cases[6])->summary.knowledge_risk_files, 0u);
  EXPECT_EQ(records::parse_detail_report(cases[2])->files[0].ownership->silent_days, 0.0);
}

TEST(DetailReport, OneFaultMakesTheWholeReportUnreadable) {
  struct Case {
    std::string text;
    std::string message;  // the start of the reader's message
  };
  const std::string good = std::string(kBareFile);
  // null is refused for a required number, though "testCochange" may be null. Counts are whole
  // 32-bit numbers: 3.0 is refused for its form, and 4294967296 is 2^32, one too many. The length
  // told for a short array is the position of the first element that is missing and has no
  // default. Six summary counts give 6, but nine file elements give 11, as elements 9 and 10 have
  // defaults. A summary of eleven numbers is left with one unread after its ten, hence the
  // trailing characters.
  const Case cases[] = {
      {R"({"summary":)" + std::string(kSummary) + "}", "missing field `files`"},
      {R"({"files":[]})", "missing field `summary`"},
      {with_files(R"({"bugfixes":1,"authors":2,"conflicts":0,"riskScore":1,"severity":"low",)"
                  R"("trend":"stable"})"),
       "missing field `path`"},
      {with_files(file_with(R"("riskScore":null)")), "duplicate field `riskScore`"},
      {with_files(R"({"path":"a","changes":3,"bugfixes":1,"authors":2,"conflicts":0,)"
                  R"("riskScore":null,"severity":"low","trend":"x"})"),
       "invalid type: null, expected f64"},
      {with_files(file_with(R"("pressure":[1,null])")), "invalid type: null, expected f64"},
      {with_files(file_with(R"("factors":{"changeFrequency":null,"bugfixPressure":0,)"
                            R"("authorSpread":0,"conflictRate":0,"recency":0})")),
       "invalid type: null"},
      {with_files(file_with(R"("topAuthors":[{"author":"a","changes":1,"share":null}])")),
       "invalid type: null"},
      {with_files(file_with(R"("couplings":[{"path":"b","together":1,"strength":null}])")),
       "invalid type: null"},
      {with_files(file_with(R"("ownership":{"owner":"a","share":1,"silentDays":null})")),
       "invalid type: null"},
      {with_files(R"({"path":"a","changes":3.0,"bugfixes":1,"authors":2,"conflicts":0,)"
                  R"("riskScore":1,"severity":"low","trend":"x"})"),
       "invalid type: floating point"},
      {with_files(R"({"path":"a","changes":-1,"bugfixes":1,"authors":2,"conflicts":0,)"
                  R"("riskScore":1,"severity":"low","trend":"x"})"),
       "invalid value: integer `-1`"},
      {with_files(R"({"path":"a","changes":4294967296,"bugfixes":1,"authors":2,"conflicts":0,)"
                  R"("riskScore":1,"severity":"low","trend":"x"})"),
       "invalid value: integer `4294967296`"},
      {with_files(file_with(R"("activity":[1,2.5])")), "invalid type: floating point"},
      {with_files(file_with(R"("path":"b")")), "duplicate field `path`"},
      {with_files(file_with(R"("ownership":{})")), "missing field `owner`"},
      {with_files(file_with(R"("worstFunction":{"name":"f","lines":3})")),
       "missing field `decisions`"},
      {with_files(file_with(R"("factors":{"changeFrequency":1,"bugfixPressure":0,)"
                            R"("authorSpread":0,"conflictRate":0})")),
       "missing field `recency`"},
      {R"({"files":[],"summary":{"critical":1,"high":2,"medium":3,"low":4,"trackedFiles":5,)"
       R"("contributors":6}})",
       "missing field `bugfixCommits`"},
      {with_files(kBareFile) + " x", "trailing characters"},
      {"", "EOF while parsing a value"},
      {R"({"summary":[1,2,3,4,5,6],"files":[]})",
       "invalid length 6, expected struct DetailSummary with 10 elements"},
      {with_files(R"(["a.rs","code",3,1,2,0,10,2,5])"),
       "invalid length 11, expected struct DetailFile with 27 elements"},
      {R"({"summary":[1,2,3,4,5,6,7,8,9,10,11],"files":[]})", "trailing characters"},
      {R"({"summary":)" + std::string(kSummary) + R"(,"files":{}})", "invalid type: map"},
      {with_files(file_with(R"("reasons":["why"])")),
       "invalid type: string \"why\", expected struct Reason"},
      // One bad file after good ones.
      {with_files(good + "," + good + "," + file_with(R"("lastChange":1.5)")),
       "invalid type: floating point"},
  };
  for (const Case& c : cases) {
    auto read = records::parse_detail_report(c.text);
    ASSERT_FALSE(read.ok()) << c.text;
    // Just the start is compared, so a case need not spell out what the reader adds after it.
    EXPECT_TRUE(read.error().message.starts_with(c.message))
        << c.text << "\n got: " << read.error().text() << "\nwanted: " << c.message;
    // Holds for a missing field and for the empty text as well, not just for faults at a certain
    // character.
    EXPECT_TRUE(read.error().has_position()) << c.text;
    // The read for the scan page drops most fields but checks them all the same.
    auto ranking = records::parse_detail_ranking(c.text);
    // The whole error is compared here, not its start, so the lesser read may not stop at another
    // fault or word it differently.
    ASSERT_FALSE(ranking.ok()) << c.text;
    EXPECT_EQ(ranking.error(), read.error());
    // So does the read for a file's page, whichever file it keeps.
    for (std::size_t index : {0, 1}) {
      auto file_page = records::parse_detail_file(c.text, index);
      ASSERT_FALSE(file_page.ok()) << c.text;
      EXPECT_EQ(file_page.error(), read.error());
    }
  }
}

TEST(DetailReport, TheRankingKeepsWhatTheScanPageShows) {
  const std::string stored = json::to_json(report::report_to_value(report::test::sample_report(2)));
  auto full = records::parse_detail_report(stored);
  auto ranking = records::parse_detail_ranking(stored);
  ASSERT_TRUE(full.ok() && ranking.ok());
  const records::DetailFile& f = full->files[1];
  const records::DetailFile& r = ranking->files[1];
  EXPECT_EQ(r.path, f.path);
  EXPECT_EQ(r.severity, f.severity);
  EXPECT_EQ(r.risk_score, f.risk_score);
  EXPECT_EQ(r.trend, f.trend);
  // std::tie compares the four counts in one go, in the same order on both sides.
  EXPECT_EQ(std::tie(r.changes, r.bugfixes, r.conflicts, r.authors),
            std::tie(f.changes, f.bugfixes, f.conflicts, f.authors));
  EXPECT_EQ(ranking->summary.measured_changes, full->summary.measured_changes);
  // What the ranking leaves out stays at its default although the text has it; the next line shows
  // the same fields filled by the full read, so their absence here is the ranking's doing.
  EXPECT_TRUE(r.kind.empty() && r.activity.empty() && r.reasons.empty() && !r.ownership);
  EXPECT_FALSE(f.kind.empty() || f.activity.empty() || f.reasons.empty() || !f.ownership);
}

// The scan page's and the file page's reads keep less than the full read; whatever the text, their
// outcome must be the full read's.
class LargeReport : public ::testing::Test {
 protected:
  // googletest calls this once before the first test of the suite and TearDownTestSuite() once
  // after the last, so the large text is built a single time and shared.
  static void SetUpTestSuite() {
    text_ =
        new std::string(json::to_json(report::report_to_value(report::test::sample_report(900))));
  }
  static void TearDownTestSuite() { delete text_; }

  // `text` with the n-th occurrence of `from` replaced by `to`.
  static std::string changed(std::string text, std::string_view from, std::string_view to,
                             size_t nth) {
    // `nth` counts from 0, so 0 replaces the first occurrence and 450 the 451st.
    size_t at = text.find(from);
    for (size_t i = 0; i < nth && at != std::string::npos; ++i) at = text.find(from, at + 1);
    // ASSERT_NE cannot be used in a function that returns a value, so the failure is merely
    // recorded. replace() then throws std::out_of_range for npos, and the test ends there instead
    // of running on an unchanged text.
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
  }

  static void expect_reads_agree(const std::string& text) {
    auto whole = records::parse_detail_report(text);
    auto ranking = records::parse_detail_ranking(text);
    // A fatal failure leaves this helper alone, so a caller that loops over several texts still
    // gets to the rest of them.
    ASSERT_EQ(ranking.ok(), whole.ok());
    auto file_page = records::parse_detail_file(text, 450);
    ASSERT_EQ(file_page.ok(), whole.ok());
    // With equal errors there is nothing more to compare, and the results hold no report to look
    // into.
    if (!whole.ok()) {
      EXPECT_EQ(ranking.error(), whole.error());
      EXPECT_EQ(file_page.error(), whole.error());
      return;
    }
    ASSERT_EQ(ranking->files.size(), whole->files.size());
    EXPECT_EQ(ranking->summary.critical, whole->summary.critical);
    for (size_t i = 0; i < whole->files.size(); ++i) {
      EXPECT_EQ(ranking->files[i].path, whole->files[i].path) << i;
      EXPECT_EQ(ranking->files[i].risk_score, whole->files[i].risk_score) << i;
    }
    // A file's page keeps only its file, read as the whole read reads it.
    for (std::size_t index : {std::size_t{0}, whole->files.size() / 2, whole->files.size()}) {
      auto one = records::parse_detail_file(text, index);
      ASSERT_TRUE(one.ok()) << one.error().text();
      // `files` is the number of files in the whole report, told even when the index is past the
      // end. Such an index is no error: the read succeeds and `file` is empty.
      EXPECT_EQ(one->files, whole->files.size());
      ASSERT_EQ(one->file.has_value(), index < whole->files.size()) << index;
      if (!one->file) continue;
      const records::DetailFile& f = whole->files[index];
      EXPECT_EQ(one->file->path, f.path);
      EXPECT_EQ(one->file->activity, f.activity);
      EXPECT_EQ(one->file->reasons.size(), f.reasons.size());
      EXPECT_EQ(one->file->top_authors.size(), f.top_authors.size());
      EXPECT_EQ(one->file->ownership.has_value(), f.ownership.has_value());
    }
  }

  // Owned by the suite. Tests must leave it as it is, since those after them read the same text;
  // changed() takes its text by value and so works on a copy.
  static std::string* text_;
};
std::string* LargeReport::text_ = nullptr;

TEST_F(LargeReport, ReadsWholeAndTheLesserReadsAgree) {
  // Keeps the sample above 512 * 1024 = 524288 bytes, so a smaller sample report cannot quietly
  // turn these into tests of a short text.
  ASSERT_GT(text_->size(), 512u * 1024);
  auto read = records::parse_detail_report(*text_);
  ASSERT_TRUE(read.ok()) << read.error().text();
  ASSERT_EQ(read->files.size(), 900u);
  // Names count from 1 and positions from 0, so the last file, 899, is module_900.
  EXPECT_EQ(read->files[0].path, "src/module_1.cpp");
  EXPECT_EQ(read->files[899].path, "src/module_900.cpp");
  expect_reads_agree(*text_);
}

TEST_F(LargeReport, EveryTextGetsTheFullReadsOutcome) {
  const std::string& t = *text_;
  // 1 + 124 = 125 opening brackets, closed by as many. Inside the report object, the files array
  // and the file object they reach level 3 + 125 = 128. The later case cuts one bracket off either
  // end and reaches 3 + 124 = 127.
  std::string deep = "[";
  for (int i = 0; i < 124; ++i) deep += "[";
  deep += std::string(125, ']');
  // The patterns rely on the stored form: compact, with sorted keys. "activity" is then the first
  // key of a file, so a closing brace, a comma and that key mark the border between two files, and
  // "analyzedCommits" opens the report. If the sample or the writer changes so that a pattern is
  // not found, changed() reports it.
  const std::string cases[] = {
      // A fault in an early, a middle and the last file, and after the files.
      changed(t, R"("changes":43)", R"("changes":-43)", 0),
      changed(t, R"("path":"src/module_450.cpp")", R"("path":450)", 0),
      changed(t, R"("path":"src/module_900.cpp")", R"("path":"src/module_900.cpp","path":"x")", 0),
      changed(t, R"("summary":{)", R"("summary":{"critical":-1,)", 0),
      t + "x",
      // The files array closed early in the middle.
      changed(t, R"(},{"activity":)", R"(}],[{"activity":)", 450),
      // A "files" key nested in an earlier unknown key, ahead of the real one.
      changed(t, R"({"analyzedCommits")",
              R"({"a":{"files":[{"x":1},{"activity":1}]},"analyzedCommits")", 0),
      // What separates files, inside a string.
      changed(t, R"("Split the parser")", R"("a},{\"activity\":},{\"path\":},{")", 300),
      // Nesting one level deeper than the reader takes, inside a middle file.
      changed(t, R"("kind":)", R"("deep":)" + deep + R"(,"kind":)", 400),
      // The same nesting one level shallower reads.
      changed(t, R"("kind":)", R"("deep":)" + deep.substr(1, deep.size() - 2) + R"(,"kind":)", 400),
      // Blanks between the files, and an empty array.
      changed(t, R"(},{"activity":)", "}\n ,\t{\"activity\":", 200),
      changed(t, R"(},{"activity":)", R"(},,{"activity":)", 200),
  };
  // No case says whether it should be readable; what is required is that the three reads agree on
  // it, down to the error.
  for (const std::string& text : cases) expect_reads_agree(text);
}

}  // namespace
}  // namespace quarn::auth
