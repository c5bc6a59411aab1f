/*
 * Checks the time arithmetic and the report built from a history, with no repository on disk:
 * HistoryBuilder assembles commits and the files at HEAD, build() runs build_report on them at a
 * fixed time, and find() picks one file's metrics out of the result. Commit times are offsets from
 * kNow, so ages, buckets and windows follow from the numbers in each test. A file is listed only
 * if it has changes and is present at HEAD, which is why the tests pass the same names to commit
 * and at_head.
 */
#include "analyzer/build.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "analyzer/score.h"
#include "history_builder.h"

namespace quarn::analyzer {
namespace {

using report::FileKind;
using test::HistoryBuilder;

constexpr int64_t kDay = 86400;
constexpr int64_t kNow = 1'700'000'000;

report::Report build(const HistoryBuilder& b, report::AnalysisOptions options = {}) {
  // kNow and the commit times are in seconds, while the clock is set in milliseconds.
  FixedClock clock(kNow * 1000);
  return build_report(b.history, b.measures, options, "/repo", 7, clock);
}

// The pointer leads into r.files, so the report must outlive it. It is null when the file was no
// candidate or was cut from the list.
const report::FileMetrics* find(const report::Report& r, const std::string& path) {
  for (const auto& f : r.files) {
    if (f.path == path) return &f;
  }
  return nullptr;
}

TEST(TimeFrame, WorkedFigures) {
  const int64_t first = 1'000'000;
  // A bucket is a twelfth of the span but at least one second; the window is a quarter of the
  // span, held between 90 and 365 days. For 800 days that gives 200; 30 days would give 7.5 and is
  // raised to 90, 2000 days would give 500 and is lowered to 365.
  struct Case {
    int64_t span;
    double bucket_days;
    double window_days;
  } cases[] = {
      {0, 1.0 / 86400, 90},
      {1, 1.0 / 86400, 90},
      {30 * kDay, 2.5, 90},
      {800 * kDay, 800.0 / 12, 200},
      {1095 * kDay, 1095.0 / 12, 273.75},
      {2000 * kDay, 2000.0 / 12, 365},
  };
  for (const Case& c : cases) {
    TimeFrame f = time_frame(first, first + c.span);
    EXPECT_DOUBLE_EQ(f.bucket_days, c.bucket_days) << c.span;
    EXPECT_DOUBLE_EQ(f.window_days, c.window_days) << c.span;
    EXPECT_EQ(f.window_start, first + c.span - static_cast<int64_t>(c.window_days * kDay));
    ASSERT_EQ(f.bucket_starts.size(), 12u);
  }
  TimeFrame tiny = time_frame(first, first);
  // With no span at all the one-second minimum still gives twelve distinct starts.
  for (int k = 0; k < 12; ++k) EXPECT_EQ(tiny.bucket_starts[k], first + k);
  // 30 days / 12 is 2.5 days, or 216000 seconds a bucket.
  EXPECT_EQ(time_frame(first, first + 30 * kDay).bucket_starts[5], first + 5 * 216000);
}

TEST(TimeFrame, ExtremeTimesSaturate) {
  // The distance between these two times does not fit in an int64_t, so a plain subtraction would
  // overflow; the starts must still rise strictly.
  TimeFrame f = time_frame(INT64_MIN, INT64_MAX);
  EXPECT_EQ(f.bucket_starts[0], INT64_MIN);
  for (int k = 1; k < 12; ++k) EXPECT_GT(f.bucket_starts[k], f.bucket_starts[k - 1]);
  EXPECT_LE(f.window_days, 365.0);
  EXPECT_EQ(saturating_add(INT64_MAX, 5), INT64_MAX);
  EXPECT_EQ(saturating_sub(INT64_MIN, 5), INT64_MIN);
  // Converting a double outside the integer's range is undefined in C++, so the helper has to
  // catch huge values and NaN before the cast.
  EXPECT_EQ(truncate_to_int64(1e300), INT64_MAX);
  EXPECT_EQ(truncate_to_int64(NAN), 0);
  EXPECT_EQ(truncate_to_int64(-2.9), -2);
}

TEST(BuildReport, BucketsAndRecentWindowEdges) {
  HistoryBuilder b;
  const int64_t last = kNow;
  const int64_t first = kNow - 120 * kDay;
  b.commit(kNow + kDay, "a", {"future.c"})   // after the clock: age 0
      .commit(last, "a", {"edge.c"})
      .commit(kNow - 90 * kDay, "a", {"edge.c"})      // exactly 90 days: recent
      .commit(kNow - 90 * kDay - 1, "a", {"edge.c"})  // a second older: not
      .commit(first, "a", {"edge.c", "future.c"})
      .at_head("edge.c")
      .at_head("future.c");
  report::AnalysisOptions options;
  options.min_changes = 1;
  report::Report r = build(b, options);
  const report::FileMetrics* edge = find(r, "edge.c");
  ASSERT_NE(edge, nullptr);
  // The window is counted back from the clock, not from the last commit: that one lies a day
  // later, and 90 days back from it would begin at kNow - 89 days and lose the commit at the edge.
  EXPECT_EQ(edge->recent_changes, 2u);
  const int64_t first_commit = first;
  EXPECT_EQ(r.first_commit, first_commit);
  EXPECT_EQ(r.last_commit, kNow + kDay);
  // The span is 121 days, so a bucket is about 10.08 days. Only the first commit falls in bucket
  // 0; those near day 30 fall in bucket 2.
  EXPECT_EQ(edge->activity[0], 1u);
  EXPECT_EQ(std::accumulate(edge->activity.begin(), edge->activity.end(), 0u), 4u);
  const report::FileMetrics* future = find(r, "future.c");
  ASSERT_NE(future, nullptr);
  EXPECT_EQ(future->activity[11], 1u);  // the commit at lastCommit: bucket 11, not a 13th
  EXPECT_EQ(future->activity[0], 1u);
  EXPECT_EQ(future->recent_changes, 1u);
}

TEST(BuildReport, EmptyHistoryStillGivesACompleteReport) {
  HistoryBuilder b;
  b.history.head_branch = "main";
  report::Report r = build(b);
  EXPECT_TRUE(r.files.empty());
  EXPECT_EQ(r.summary, report::Summary{});
  EXPECT_EQ(r.analyzed_commits, 0u);
  ASSERT_EQ(r.bucket_starts.size(), 12u);
  // Without commits the frame starts at time 0 with one-second buckets, so the last one starts at
  // 11.
  EXPECT_EQ(r.bucket_starts[11], 11);
  EXPECT_DOUBLE_EQ(r.bucket_days, 1.0 / 86400);
  EXPECT_EQ(r.repo_path, "/repo");
  EXPECT_EQ(r.head_branch, "main");
  EXPECT_EQ(r.duration_ms, 7u);
}

// Three commits of `n` files each, one day apart.
HistoryBuilder wide_commits(int n, int times) {
  HistoryBuilder b;
  std::vector<std::string> files;
  // Counting from 100 keeps the numbers at three digits, so order by name and order by index
  // agree.
  for (int i = 0; i < n; ++i) files.push_back("src/f" + std::to_string(100 + i) + ".c");
  for (int t = 0; t < times; ++t) b.commit(kNow - t * kDay, "a", files);
  for (const auto& f : files) b.at_head(f);
  return b;
}

TEST(BuildReport, CoChangePairsNeedModerateCommitsAndThreeTogether) {
  report::AnalysisOptions options;
  // Large enough that the 41-file case is not cut, since the test checks the size of the list.
  options.top_n = 1000;
  struct Case {
    int files;
    int commits;
    bool coupled;
  } cases[] = {{40, 3, true}, {41, 3, false}, {2, 2, false}, {2, 3, true}};
  for (const Case& c : cases) {
    report::Report r = build(wide_commits(c.files, c.commits), options);
    ASSERT_EQ(r.files.size(), static_cast<size_t>(c.files));
    for (const auto& f : r.files) {
      EXPECT_EQ(!f.couplings.empty(), c.coupled) << c.files << " files, " << c.commits;
      // A commit too wide for pairing still counts as a change of each of its files.
      EXPECT_EQ(f.changes, static_cast<uint32_t>(c.commits));
    }
  }
  // Ties in strength keep ascending partner index; at most three partners.
  report::Report r = build(wide_commits(5, 3), options);
  // f102 has four partners, all at strength 1.0; f104 has the highest index and is the one
  // dropped.
  const report::FileMetrics* f = find(r, "src/f102.c");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(f->couplings.size(), 3u);
  EXPECT_EQ(f->couplings[0].path, "src/f100.c");
  EXPECT_EQ(f->couplings[1].path, "src/f101.c");
  EXPECT_EQ(f->couplings[2].path, "src/f103.c");
  EXPECT_EQ(f->couplings[0].together, 3u);
  EXPECT_DOUBLE_EQ(f->couplings[0].strength, 1.0);
}

TEST(BuildReport, CouplingStrengthThreshold) {
  // a.c changes 20 times, 3 of them with b.c: strength 0.15 is kept; with 21 changes (0.143)
  // it is not.
  for (int changes : {20, 21}) {
    HistoryBuilder b;
    for (int i = 0; i < changes; ++i) {
      if (i < 3) {
        b.commit(kNow - i * kDay, "a", {"a.c", "b.c"});
      } else {
        b.commit(kNow - i * kDay, "a", {"a.c"});
      }
    }
    b.at_head("a.c").at_head("b.c");
    report::Report r = build(b);
    const report::FileMetrics* a = find(r, "a.c");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->couplings.size(), changes == 20 ? 1u : 0u) << changes;
    // Strength is divided by the file's own changes, so the relation is one-sided: b.c keeps a.c
    // at 1.0 even where a.c drops b.c.
    EXPECT_EQ(find(r, "b.c")->couplings.size(), 1u);  // 3 of 3
  }
}

TEST(BuildReport, CodeOnlyChoosesTheScoredFiles) {
  auto history = [](int code, int docs, int config, int tests) {
    HistoryBuilder b;
    auto add = [&](const std::string& name) {
      // Each file gets two commits of its own, so no commit pairs it with another.
      b.commit(kNow - 2 * kDay, "a", {name}).commit(kNow - kDay, "a", {name}).at_head(name);
    };
    for (int i = 0; i < code; ++i) add("src/c" + std::to_string(i) + ".c");
    for (int i = 0; i < docs; ++i) add("doc/d" + std::to_string(i) + ".md");
    for (int i = 0; i < config; ++i) add("conf/k" + std::to_string(i) + ".yaml");
    for (int i = 0; i < tests; ++i) add("tests/t" + std::to_string(i) + ".c");
    return b;
  };
  // With code_only, five code files are scored alone; with four, the two config files join (4 + 2
  // = 6) but the tests stay out; tests are scored when there is nothing else. Without it
  // everything counts: 5 + 3 = 8 and 4 + 2 + 3 = 9.
  struct Case {
    int code, docs, config, tests;
    bool code_only;
    uint32_t scored;
  } cases[] = {
      {5, 3, 0, 0, true, 5}, {4, 0, 2, 3, true, 6}, {0, 0, 0, 3, true, 3},
      {5, 3, 0, 0, false, 8}, {4, 0, 2, 3, false, 9},
  };
  for (const Case& c : cases) {
    report::AnalysisOptions options;
    options.code_only = c.code_only;
    report::Report r = build(history(c.code, c.docs, c.config, c.tests), options);
    EXPECT_EQ(r.summary.tracked_files, c.scored)
        << c.code << "/" << c.docs << "/" << c.config << "/" << c.tests << " " << c.code_only;
  }
}

TEST(BuildReport, CandidatesNeedChangesAndPresenceAtHead) {
  HistoryBuilder b;
  b.commit(kNow - 3 * kDay, "a", {"once.c", "gone.c", "kept.c"})
      .commit(kNow - 2 * kDay, "a", {"gone.c", "kept.c"})
      .commit(kNow - kDay, "a", {"gone.c", "kept.c"})
      .at_head("once.c")
      .at_head("kept.c")
      .at_head("never.c");
  report::AnalysisOptions options;
  // A minimum of 0 acts like 1: a file without changes is not let in.
  for (uint32_t min : {0u, 1u}) {
    options.min_changes = min;
    report::Report r = build(b, options);
    ASSERT_EQ(r.files.size(), 2u);
    EXPECT_NE(find(r, "once.c"), nullptr);
    EXPECT_EQ(find(r, "gone.c"), nullptr);  // deleted before HEAD
    EXPECT_EQ(find(r, "never.c"), nullptr);  // no change at all
  }
  options.min_changes = 2;
  report::Report r = build(b, options);
  ASSERT_EQ(r.files.size(), 1u);
  EXPECT_EQ(r.files[0].path, "kept.c");
}

TEST(BuildReport, TestedChangesAndSummaryCounts) {
  HistoryBuilder b;
  b.merge(kNow - kDay / 2, "merger", true)  // a bug-fix merge counts for nothing but its author
      .commit(kNow - 1 * kDay, "a", {"src/parser.c", "tests/test_parser.c"}, true)
      .commit(kNow - 2 * kDay, "b", {"src/parser.c"})
      .commit(kNow - 3 * kDay, "a", {"tests/test_parser.c"})
      .commit(kNow - 4 * kDay, "a", {"src/lexer.c"}, true)
      .commit(kNow - 5 * kDay, "a", {"src/lexer.c"})
      .at_head("src/parser.c")
      .at_head("src/lexer.c")
      .at_head("tests/test_parser.c");
  report::Report r = build(b);
  const report::FileMetrics* parser = find(r, "src/parser.c");
  ASSERT_NE(parser, nullptr);
  EXPECT_EQ(parser->tested_changes, 1u);
  // One of the parser's two changes came with its test.
  EXPECT_DOUBLE_EQ(parser->test_cochange, 0.5);
  EXPECT_TRUE(parser->has_dedicated_test);
  EXPECT_FALSE(find(r, "src/lexer.c")->has_dedicated_test);
  EXPECT_EQ(r.summary.tracked_files, 2u);  // the test file is left out by the code-only rule
  // a, b and merger, who appears only through the merge.
  EXPECT_EQ(r.summary.contributors, 3u);
  EXPECT_EQ(r.summary.bugfix_commits, 2u);
  // The divisor is the five ordinary commits; neither the merge nor its bug-fix mark enters the
  // ratio.
  EXPECT_DOUBLE_EQ(r.summary.bugfix_ratio, 2.0 / 5);
  EXPECT_EQ(r.summary.merge_commits, 1u);
  EXPECT_EQ(r.summary.tested_changes, 1u);
  // Two changes of the parser and two of the lexer; changes of the test file are not measured.
  EXPECT_EQ(r.summary.measured_changes, 4u);

  report::AnalysisOptions all;
  all.code_only = false;
  report::Report every = build(b, all);
  const report::FileMetrics* test_file = find(every, "tests/test_parser.c");
  ASSERT_NE(test_file, nullptr);
  EXPECT_EQ(test_file->kind, FileKind::test);
  EXPECT_EQ(test_file->tested_changes, 0u);  // only code files carry test pairing
  EXPECT_FALSE(test_file->has_dedicated_test);
}

TEST(BuildReport, TopNCutsTheListNotTheSummary) {
  HistoryBuilder b;
  for (int i = 0; i < 25; ++i) {
    const std::string name = "src/f" + std::to_string(i) + ".c";
    // Files get 2 to 6 changes, so scores can differ. Steps of ten days per file keep the commits
    // of different files from sharing a time.
    for (int c = 0; c <= i % 5 + 1; ++c) b.commit(kNow - (i * 10 + c) * kDay, "a", {name});
    b.at_head(name);
  }
  report::AnalysisOptions options;
  options.top_n = 10;
  report::Report r = build(b, options);
  EXPECT_EQ(r.files.size(), 10u);
  EXPECT_EQ(r.summary.tracked_files, 25u);
  // The levels are counted over all 25 candidates, before the cut to ten.
  EXPECT_EQ(r.summary.critical + r.summary.high + r.summary.medium + r.summary.low, 25u);
  for (size_t i = 1; i < r.files.size(); ++i) {
    EXPECT_GE(r.files[i - 1].risk_score, r.files[i].risk_score);
  }
  // Zero means an empty list, not an unlimited one.
  options.top_n = 0;
  report::Report none = build(b, options);
  EXPECT_TRUE(none.files.empty());
  EXPECT_EQ(none.summary, r.summary);
}

TEST(BuildReport, EqualScoresKeepFirstSightingOrder) {
  HistoryBuilder b;
  // The same two times for each file give equal scores, and the names are out of alphabetical
  // order, so sorting ties by path would fail here.
  for (const char* name : {"src/zeta.c", "src/alpha.c", "src/mid.c"}) {
    b.commit(kNow - 2 * kDay, "a", {name}).commit(kNow - kDay, "a", {name}).at_head(name);
  }
  report::Report r = build(b);
  ASSERT_EQ(r.files.size(), 3u);
  // The list descends by score, so equal ends mean the middle one is equal too.
  EXPECT_EQ(r.files[0].risk_score, r.files[2].risk_score);
  EXPECT_EQ(r.files[0].path, "src/zeta.c");
  EXPECT_EQ(r.files[1].path, "src/alpha.c");
  EXPECT_EQ(r.files[2].path, "src/mid.c");
}

}  // namespace
}  // namespace quarn::analyzer
