/*
 * Checks the Markdown rendering of a report in two ways: whole texts against golden files, and
 * single phrases searched in the output so that a failure points at the rule concerned. The rules
 * covered are the caps on long lists, the wording for an empty report, rounding, and leaving out
 * blocks that have no content. format_date, which turns seconds into a UTC date, is tested
 * directly.
 */
#include "report/markdown.h"

#include <gtest/gtest.h>

#include <string>

#include "fixtures.h"

namespace quarn::report {
namespace {

size_t count(const std::string& text, const std::string& needle) {
  size_t n = 0;
  // Moving on by one character also counts overlapping matches: "aa" is found twice in "aaa".
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

TEST(Markdown, ThirtyFilesCapTableAndAdvice) {
  const std::string md = render_markdown_report(test::sample_report(30));
  EXPECT_EQ(md, test::golden("report_30_files.md", md));
  EXPECT_NE(md.find("\n| 25 | `src/module_25.cpp` |"), std::string::npos);
  EXPECT_EQ(md.find("\n| 26 | "), std::string::npos);
  // The table stops after 25 rows and the advice after 10 files. The leading newline in the needle
  // ties it to headings at the start of a line.
  EXPECT_EQ(count(md, "\n### `"), 10u);
  EXPECT_NE(md.find("### `src/module_10.cpp`"), std::string::npos);
}

TEST(Markdown, EmptyReportIsComplete) {
  Report report;
  report.repo_path = "C:\\work\\empty";
  report.head_branch = "HEAD";
  const std::string md = render_markdown_report(report);
  EXPECT_EQ(md, test::golden("report_empty.md", md));
  // No commit time is set in this report, and a time of 0 is worded as unknown.
  EXPECT_NE(md.find("0 commits from unknown to unknown"), std::string::npos);
  EXPECT_EQ(md.find("Exclusions"), std::string::npos);
}

TEST(Markdown, SpanAndSummaryNumbersRoundHalfToEven) {
  struct Case {
    uint64_t duration_ms;
    double bugfix_ratio;
    const char* took;
    const char* fixes;
  };
  // 1250 ms and the ratios 0.125 and 0.375 are exact ties: 1.25 goes down to 1.2, 12.5 down to 12,
  // but 37.5 up to 38, the even neighbour each time.
  const Case cases[] = {
      {1234, 0.0, "Analysis took 1.2s.", "| Fix commits | 150 (0% of"},
      {1250, 0.125, "Analysis took 1.2s.", "| Fix commits | 150 (12% of"},
      {1350, 0.375, "Analysis took 1.4s.", "| Fix commits | 150 (38% of"},
      {0, 1.0, "Analysis took 0.0s.", "| Fix commits | 150 (100% of"},
  };
  for (const Case& c : cases) {
    Report report = test::sample_report(0);
    report.duration_ms = c.duration_ms;
    report.summary.bugfix_ratio = c.bugfix_ratio;
    const std::string md = render_markdown_report(report);
    EXPECT_NE(md.find(c.took), std::string::npos) << c.duration_ms;
    EXPECT_NE(md.find(c.fixes), std::string::npos) << c.bugfix_ratio;
  }
}

TEST(Markdown, AdviceBlocksOnlyWhenFilled) {
  Report report = test::sample_report(3);
  report.files[0].reasons.clear();
  report.files[0].recommendations.clear();
  // Lowering the score leaves the label at Critical, because severity is a stored field that
  // sample_file set from the rank.
  report.files[0].risk_score = 80;
  report.files[1].reasons.clear();
  report.files[1].risk_score = 62.25;  // an exact tie in binary
  const std::string md = render_markdown_report(report);

  EXPECT_NE(md.find("| 1 | `src/module_1.cpp` | 80.0 | Critical | stable | 43 | 11 | 1 | 2 |\n"),
            std::string::npos);
  EXPECT_NE(md.find("### `src/module_1.cpp` — 80.0 (Critical)\n\n"
                    "107 lines · 43 changes · 11 fixes · 1 conflicts · 2 authors · stable\n\n"
                    "### `src/module_2.cpp` — 62.2 (Critical)\n\n"
                    "207 lines · 46 changes · 12 fixes · 2 conflicts · 3 authors · cooling\n\n"
                    "**Recommendation**\n\n- Split the parser\n- Add tests for the error paths\n\n"
                    "### `src/module_3.cpp`"),
            std::string::npos)
      << md;
  // Just the third file still has reasons; the second keeps its recommendations alone.
  EXPECT_EQ(count(md, "**Why it stands out**"), 1u);
}

TEST(FormatDate, UtcCalendarDate) {
  // Times up to 0 have no date. The later pairs cover the last second of a day, the leap day of
  // 2000, 2100 having none, and a year of five digits.
  const std::pair<int64_t, const char*> cases[] = {
      {-86400, "unknown"},
      {0, "unknown"},
      {1, "1970-01-01"},
      {86399, "1970-01-01"},
      {86400, "1970-01-02"},
      {951782400, "2000-02-29"},
      {951868800, "2000-03-01"},
      {4107542400, "2100-03-01"},
      {253402300799, "9999-12-31"},
      {253402300800, "10000-01-01"},
  };
  for (const auto& [seconds, date] : cases) EXPECT_EQ(format_date(seconds), date) << seconds;
}

}  // namespace
}  // namespace quarn::report
