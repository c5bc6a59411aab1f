/*
 * Checks the scoring arithmetic first through its small functions, then through whole reports. For
 * the latter, HistoryBuilder collects commits and measures at head, build turns them into a report
 * under a clock fixed at kNow, and file picks out one entry. Commits are added newest first in
 * each of these tests, with times given as days before kNow.
 */
#include "analyzer/score.h"

#include <gtest/gtest.h>

#include <cmath>

#include "history_builder.h"

namespace quarn::analyzer {
namespace {

using report::Severity;
using report::Trend;
using test::HistoryBuilder;

constexpr int64_t kDay = 86400;
constexpr int64_t kNow = 1'700'000'000;

report::Report build(const HistoryBuilder& b, report::AnalysisOptions options = {}) {
  // The clock takes milliseconds while commit times are in seconds, hence the factor.
  FixedClock clock(kNow * 1000);
  return build_report(b.history, b.measures, options, "/repo", 0, clock);
}

// Returns a copy on purpose of lifetime: callers pass a temporary report and bind the result to a
// const reference, which keeps the copy alive. A reference into r.files would dangle once the
// report is gone.
report::FileMetrics file(const report::Report& r, const std::string& path) {
  for (const auto& f : r.files) {
    if (f.path == path) return f;
  }
  throw std::runtime_error("not scored: " + path);
}

TEST(Score, WorkedFiguresAndSeverityBoundaries) {
  report::RiskFactors only_changes;
  only_changes.change_frequency = 1.0;
  EXPECT_EQ(risk_score_of(only_changes), 26.0);
  EXPECT_EQ(severity_of(26.0), Severity::medium);
  report::RiskFactors all{1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
  // All factors at 1.0 must give exactly 100, so the weights have to add up to that. Each severity
  // band below includes its lower limit: 70.0 is critical, 69.9 is high.
  EXPECT_EQ(risk_score_of(all), 100.0);
  EXPECT_EQ(risk_score_of(report::RiskFactors{}), 0.0);

  struct Case {
    double score;
    Severity severity;
  } cases[] = {{100.0, Severity::critical}, {70.0, Severity::critical}, {69.9, Severity::high},
               {45.0, Severity::high},      {44.9, Severity::medium},   {25.0, Severity::medium},
               {24.9, Severity::low},       {0.0, Severity::low}};
  for (const Case& c : cases) EXPECT_EQ(severity_of(c.score), c.severity) << c.score;
}

TEST(Score, LogNorm) {
  // A maximum of zero or less gives 0 instead of a division by zero, and values outside the range
  // are held at 0 and 1. In between it is log(1 + value) / log(1 + max), so 1 of 3 gives log 2 /
  // log 4 = 0.5.
  EXPECT_EQ(log_norm(5, 0), 0.0);
  EXPECT_EQ(log_norm(5, -1), 0.0);
  EXPECT_EQ(log_norm(7, 7), 1.0);
  EXPECT_EQ(log_norm(-3, 7), 0.0);
  EXPECT_EQ(log_norm(9, 7), 1.0);
  EXPECT_DOUBLE_EQ(log_norm(1, 3), std::log(2.0) / std::log(4.0));
}

TEST(Score, TrendRatios) {
  // The ratio is the daily rate inside the window over the rate before it. For 8 of 20 changes: (8
  // / 90) / (12 / 270) = 2.0; for 3 of 20 it is 0.529, kept as 0.53. With 64 of 128 days both
  // periods are equal, so 3 of 5 changes give 3 / 2 = 1.5. Both limits, 1.5 and 0.6, belong to
  // their trend. With no earlier change to divide by, 5 of 5 gives a fixed 3.0.
  struct Case {
    uint32_t changes, window_changes;
    double window_days, span_days;
    Trend trend;
    double ratio;
  } cases[] = {
      {20, 5, 90, 360, Trend::stable, 1.0},
      {20, 8, 90, 360, Trend::rising, 2.0},
      {20, 3, 90, 360, Trend::cooling, 0.53},
      {4, 4, 90, 360, Trend::stable, 1.0},    // too few changes to tell
      {20, 20, 90, 80, Trend::stable, 1.0},   // the window covers the whole history
      {20, 20, 90, 90, Trend::stable, 1.0},
      {5, 0, 90, 360, Trend::dormant, 0.0},
      {5, 5, 90, 360, Trend::rising, 3.0},
      {5, 3, 64, 128, Trend::rising, 1.5},    // r exactly 1.5
      {8, 3, 64, 128, Trend::cooling, 0.6},   // r exactly 0.6
      {26, 25, 64, 128, Trend::rising, 10.0},  // r of 25 is held at 10
  };
  for (const Case& c : cases) {
    TrendResult t = trend_of(c.changes, c.window_changes, c.window_days, c.span_days);
    EXPECT_EQ(t.trend, c.trend) << c.changes << "/" << c.window_changes;
    EXPECT_DOUBLE_EQ(t.ratio, c.ratio) << c.changes << "/" << c.window_changes;
  }
}

TEST(Score, OwnershipNeedsSixtyPercentOfFiveChanges) {
  auto history = [](int by_owner, int total) {
    HistoryBuilder b;
    b.commit(kNow, "owner", {"elsewhere.c"});  // the owner's latest commit, on another file
    for (int i = 0; i < total; ++i) {
      // The other authors each get a name of their own, so none of them can gather a share that
      // competes with the owner's.
      b.commit(kNow - (200 + i) * kDay, i < by_owner ? "owner" : "other" + std::to_string(i),
               {"src/owned.c"});
    }
    b.commit(kNow - 400 * kDay, "old", {"elsewhere.c"});
    b.at_head("src/owned.c").at_head("elsewhere.c");
    return b;
  };
  const report::FileMetrics& three_of_five = file(build(history(3, 5)), "src/owned.c");
  ASSERT_TRUE(three_of_five.ownership.has_value());
  EXPECT_EQ(three_of_five.ownership->owner, "owner");
  EXPECT_DOUBLE_EQ(three_of_five.ownership->share, 0.6);
  // Silence is judged by the owner's latest commit anywhere in the project, here on elsewhere.c,
  // whereas last_change in top_authors stays with this file and is 200 days old.
  EXPECT_EQ(three_of_five.ownership->last_seen, kNow);
  EXPECT_DOUBLE_EQ(three_of_five.ownership->silent_days, 0.0);
  EXPECT_EQ(three_of_five.top_authors[0].last_change, kNow - 200 * kDay);

  // Two of five is a share of 0.4 and too small; four of four is a full share, but of too few
  // changes.
  EXPECT_FALSE(file(build(history(2, 5)), "src/owned.c").ownership.has_value());
  EXPECT_FALSE(file(build(history(4, 4)), "src/owned.c").ownership.has_value());
}

TEST(Score, SilentOwnerCountsFromTheNewestCommit) {
  HistoryBuilder b;
  b.commit(kNow, "newcomer", {"other.c"});
  for (int i = 0; i < 5; ++i) b.commit(kNow - (365 + i) * kDay, "veteran", {"src/old.c"});
  b.commit(kNow - 500 * kDay, "newcomer", {"other.c"});
  b.at_head("src/old.c").at_head("other.c");
  report::Report r = build(b);
  const report::FileMetrics& f = file(r, "src/old.c");
  ASSERT_TRUE(f.ownership.has_value());
  EXPECT_EQ(f.ownership->last_seen, kNow - 365 * kDay);
  EXPECT_DOUBLE_EQ(f.ownership->silent_days, 365.0);
  // Only old.c counts: other.c has two changes, too few to have an owner at all.
  EXPECT_EQ(r.summary.knowledge_risk_files, 1u);
}

TEST(Score, TopAuthorsTiesKeepFirstAppearance) {
  HistoryBuilder b;
  // The author "a" appears last but leads with two changes. The rest tie at one and keep their
  // order, and "b" falls off the list of four while still counting among the five authors.
  const char* authors[] = {"e", "d", "c", "b", "a", "a"};
  for (int i = 0; i < 6; ++i) b.commit(kNow - i * kDay, authors[i], {"x.c"});
  b.at_head("x.c");
  const report::FileMetrics& f = file(build(b), "x.c");
  ASSERT_EQ(f.top_authors.size(), 4u);
  EXPECT_EQ(f.top_authors[0].author, "a");
  EXPECT_EQ(f.top_authors[0].changes, 2u);
  EXPECT_EQ(f.top_authors[1].author, "e");
  EXPECT_EQ(f.top_authors[2].author, "d");
  EXPECT_EQ(f.top_authors[3].author, "c");
  EXPECT_EQ(f.authors, 5u);
}

TEST(Score, PressureSeries) {
  HistoryBuilder b;
  // Changes only in the last third of a 120-day history; a second file keeps the maxima apart.
  b.commit(kNow - 1 * kDay, "a", {"hot.c"}, true)
      .commit(kNow - 10 * kDay, "b", {"hot.c"})
      .commit(kNow - 30 * kDay, "a", {"hot.c", "cold.c"})
      .commit(kNow - 120 * kDay, "a", {"cold.c"})
      .at_head("hot.c", FileMeasure{std::nullopt, 10, 1, 2, false})
      .at_head("cold.c", FileMeasure{std::nullopt, 40, 3, 8, false});
  report::Report r = build(b);
  const report::FileMetrics& hot = file(r, "hot.c");
  ASSERT_EQ(hot.pressure.size(), 12u);
  // Spread evenly over 120 days, twelve buckets are ten days each. Index 7 then ends 40 days
  // before the clock, ahead of the first change to hot.c 30 days back, and index 9 ends 20 days
  // before it, after that change.
  EXPECT_EQ(hot.pressure[0], 0.0);  // the bucket ends before the first change
  EXPECT_EQ(hot.pressure[7], 0.0);
  EXPECT_GT(hot.pressure[9], 0.0);
  // The last bucket ends at the clock and sees every change: the score itself.
  EXPECT_EQ(hot.pressure[11], hot.risk_score);
  for (size_t i = 1; i < 12; ++i) EXPECT_LE(hot.pressure[i - 1], 100.0);
}

TEST(Score, ConflictsAndComplexityFactors) {
  HistoryBuilder b;
  // Both files share each commit, so their change figures match and the gap in score comes from
  // conflicts and measures.
  b.commit(kNow - kDay, "a", {"a.c", "b.c"})
      .commit(kNow - 2 * kDay, "a", {"a.c", "b.c"})
      .at_head("a.c", FileMeasure{report::WorstFunction{"f", 10, 4}, 100, 2, 8, false})
      .at_head("b.c", FileMeasure{std::nullopt, 0, 0, 0, false});
  // Conflicts go straight into the history, keyed by what path returns for the name. Two is also
  // the highest count in this report, which is why the factor reaches 1.0.
  b.history.conflicts[b.path("a.c")] = 2;
  report::Report r = build(b);
  const report::FileMetrics& a = file(r, "a.c");
  EXPECT_EQ(a.conflicts, 2u);
  EXPECT_DOUBLE_EQ(a.factors.conflict_rate, 1.0);
  EXPECT_DOUBLE_EQ(a.factors.complexity, 1.0);
  ASSERT_TRUE(a.worst_function.has_value());
  const report::FileMetrics& bf = file(r, "b.c");
  EXPECT_EQ(bf.factors.conflict_rate, 0.0);
  EXPECT_EQ(bf.factors.complexity, 0.0);
  EXPECT_GT(a.risk_score, bf.risk_score);
  EXPECT_EQ(r.files[0].path, "a.c");
}

}  // namespace
}  // namespace quarn::analyzer
