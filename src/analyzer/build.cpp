/*
 * Turns a walked history and the file measures at HEAD into a ranked risk report. time_frame fixes
 * the activity buckets and the recent window, then fold_commits fills the tallies of a
 * ScoringContext that the later steps share. choose_scored picks candidates from those tallies,
 * and find_partners and find_maxima add what the candidates are compared with. Scoring has to
 * follow these steps, because score_file gets the context as const and would miss a value filled
 * in later. Time arithmetic saturates, so extreme commit times give a held value instead of an
 * overflow.
 */
#include "analyzer/build.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "analyzer/path_rules.h"
#include "analyzer/score.h"

namespace quarn::analyzer {
namespace {

using report::FileKind;

constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr double kSecondsPerDay = 86400.0;
constexpr double kRecentDays = 90.0;

// The key of a co-change pair; the smaller index comes first in every commit's sorted list.
uint64_t pair_key(PathIndex a, PathIndex b) { return (a << 32) | b; }

}  // namespace

int64_t saturating_add(int64_t a, int64_t b) {
  int64_t r;
  // Operands of opposite sign cannot overflow a sum, so on overflow the sign of b alone tells
  // which limit was passed.
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? kMax : kMin;
  return r;
}

int64_t saturating_sub(int64_t a, int64_t b) {
  int64_t r;
  // A difference overflows upward only when b is negative: 0 minus kMin would be 2^63, which is
  // held at kMax.
  if (__builtin_sub_overflow(a, b, &r)) return b < 0 ? kMax : kMin;
  return r;
}

int64_t truncate_to_int64(double v) {
  // Not-a-number fails both comparisons below and would reach the cast, which is undefined for it.
  if (std::isnan(v)) return 0;
  // As a double this literal rounds to 2^63, one more than kMax, so >= is needed to keep 2^63
  // itself from the cast.
  if (v >= 9223372036854775807.0) return kMax;
  if (v <= -9223372036854775808.0) return kMin;
  return static_cast<int64_t>(v);
}

TimeFrame time_frame(int64_t first, int64_t last) {
  TimeFrame frame;
  int64_t span_seconds = saturating_sub(last, first);
  // A history of one instant, or with last before first, counts as one second long, so the span
  // stays positive.
  if (span_seconds < 2) span_seconds = 1;
  const double span = static_cast<double>(span_seconds);
  // At least one second per bucket keeps the truncated starts apart and the divisor in
  // fold_commits away from zero. A span of 6 seconds gives 0.5, raised to 1, so the later buckets
  // start after the last commit.
  frame.bucket_width = std::max(span / kBuckets, 1.0);
  frame.bucket_starts.resize(kBuckets);
  for (size_t k = 0; k < kBuckets; ++k) {
    frame.bucket_starts[k] =
        saturating_add(first, truncate_to_int64(static_cast<double>(k) * frame.bucket_width));
  }
  frame.bucket_days = frame.bucket_width / kSecondsPerDay;
  frame.span_days = span / kSecondsPerDay;
  // A quarter of the span, held between 90 and 365 days: 200 days give 50, raised to 90; 600 give
  // 150; 2000 give 500, cut to 365.
  frame.window_days = std::min(std::max(frame.span_days * 0.25, 90.0), 365.0);
  // Counted back from the last commit, not from the clock, so a long idle repository still has
  // changes in its window. When the history is shorter than the window, the start lies before the
  // first commit.
  frame.window_start = saturating_sub(last, truncate_to_int64(frame.window_days * kSecondsPerDay));
  return frame;
}

namespace {

// What the fold of the commits counts besides the files' tallies.
struct CommitCounts {
  uint32_t non_merges = 0;
  uint32_t bugfix_commits = 0;
};

// One commit's share of the tallies of the paths it changed.
struct CommitChange {
  int64_t time;
  uint32_t author;
  bool bugfix;
  // Indexes FileStats::activity, so it must stay below kBuckets.
  size_t bucket;
  double weight;   // of its age, for the recency sum
  bool recent;     // at most 90 days old
  bool tested;     // it changed a test file
  bool in_window;  // at or after the start of the recent window
};

void tally_change(FileStats& s, const CommitChange& c) {
  // Must run before changes is incremented. The times default to 0, and without this seed the
  // minimum below would stay 0 for any commit after 1970.
  if (s.changes == 0) s.first_change = s.last_change = c.time;
  if (c.tested) ++s.tested_changes;
  ++s.activity[c.bucket];
  ++s.changes;
  if (c.in_window) ++s.window_changes;
  if (c.bugfix) ++s.bugfixes;
  if (c.recent) ++s.recent_changes;
  s.recency_sum += c.weight;
  s.first_change = std::min(s.first_change, c.time);
  s.last_change = std::max(s.last_change, c.time);
  auto tally = std::find_if(s.authors.begin(), s.authors.end(),
                            [&c](const AuthorTally& a) { return a.author_index == c.author; });
  if (tally == s.authors.end()) {
    s.authors.push_back({c.author, 1, c.time});
  } else {
    ++tally->changes;
    tally->last_change = std::max(tally->last_change, c.time);
  }
  s.change_log.push_back({c.time, c.bugfix, c.author});
}

// Every commit in walk order, folded into the authors, the files' tallies and the pairs of
// files changed together (only in commits of at most `max_files` paths).
CommitCounts fold_commits(const History& history, const TimeFrame& frame, size_t max_files,
                          ScoringContext& ctx, std::unordered_map<uint64_t, uint32_t>& pairs) {
  CommitCounts counts;
  // The keys view the commits' author text, not the copies in author_keys, whose strings may move
  // when that vector grows.
  std::unordered_map<std::string_view, uint32_t> author_index;
  for (const CommitRecord& commit : history.commits) {
    const int64_t t = commit.time;
    auto [it, is_new] =
        author_index.try_emplace(commit.author, static_cast<uint32_t>(ctx.author_keys.size()));
    // A new author's index is the size of author_keys before the push, so both vectors must grow
    // together to stay aligned with it.
    if (is_new) {
      ctx.author_keys.push_back(commit.author);
      ctx.author_last_seen.push_back(t);
    } else {
      ctx.author_last_seen[it->second] = std::max(ctx.author_last_seen[it->second], t);
    }
    // Merges are left out of these two counts only; their author and the paths they list are still
    // tallied.
    if (!commit.is_merge) {
      ++counts.non_merges;
      if (commit.is_bugfix) ++counts.bugfix_commits;
    }
    int64_t age_seconds = saturating_sub(ctx.now, t);
    // A commit dated after now counts as brand new; a negative age would give it a weight above 1.
    if (age_seconds < 0) age_seconds = 0;
    const double age_days = static_cast<double>(age_seconds) / kSecondsPerDay;
    const double offset =
        static_cast<double>(saturating_sub(t, history.first_commit)) / frame.bucket_width;
    // The last commit of a 1200 second history has offset 1200 / 100 = 12, one past the end, so
    // the offset is held at 11. The weight halves every 90 days: 1 at age 0, 0.5 at 90 days, 0.25
    // at 180.
    CommitChange change{t,
                        it->second,
                        commit.is_bugfix,
                        offset > 0 ? static_cast<size_t>(std::min(offset, 11.0)) : 0,
                        std::exp2(-age_days / kRecentDays),
                        age_days <= kRecentDays,
                        false,
                        t >= frame.window_start};
    // A full pass before the tallies, so that a path listed ahead of the test file gets the flag
    // too.
    for (PathIndex p : commit.paths)
      change.tested = change.tested || ctx.kinds[p] == FileKind::test;
    for (PathIndex p : commit.paths) tally_change(ctx.file_stats[p], change);
    const size_t n = commit.paths.size();
    // The number of pairs grows with the square of the paths: 50 paths make 1225 pairs. The limit
    // keeps sweeping commits from flooding the map.
    if (n >= 2 && n <= max_files) {
      for (size_t i = 0; i < n; ++i) {
        for (size_t j = i + 1; j < n; ++j) ++pairs[pair_key(commit.paths[i], commit.paths[j])];
      }
    }
  }
  return counts;
}

// The files to score, in ascending path index: changed often enough and present at HEAD, then
// held to code (or to what is not a test) by the codeOnly rule.
std::vector<PathIndex> choose_scored(const ScoringContext& ctx,
                                     const report::AnalysisOptions& options) {
  std::vector<PathIndex> scored;
  for (PathIndex p = 0; p < ctx.file_stats.size(); ++p) {
    const FileStats& s = ctx.file_stats[p];
    // The test against 0 matters when min_changes is 0, as it drops paths no commit touched.
    // Requiring a measure here is what lets find_maxima call at() without a check.
    if (s.changes > 0 && s.changes >= options.min_changes && ctx.measures.count(p)) {
      scored.push_back(p);
    }
  }
  if (!options.code_only) return scored;
  auto of_kind = [&](auto keep) {
    std::vector<PathIndex> out;
    std::copy_if(scored.begin(), scored.end(), std::back_inserter(out),
                 [&](PathIndex p) { return keep(ctx.kinds[p]); });
    return out;
  };
  std::vector<PathIndex> code = of_kind([](FileKind k) { return k == FileKind::code; });
  // With five or more code files only code is kept. With 3 code files, 2 documents and 4 tests,
  // the 5 that are not tests are kept; with tests alone, the whole list stays.
  if (code.size() > 4) return code;
  std::vector<PathIndex> non_test = of_kind([](FileKind k) { return k != FileKind::test; });
  return non_test.empty() ? scored : non_test;
}

// The subject keys of the test files present at HEAD, scored or not.
void collect_test_subjects(const History& history, ScoringContext& ctx) {
  for (PathIndex p = 0; p < history.paths.size(); ++p) {
    if (ctx.kinds[p] != FileKind::test || !ctx.measures.count(p)) continue;
    std::string key = test_subject_key(history.paths[p]);
    if (!key.empty()) ctx.test_subjects.insert(std::move(key));
  }
}

// Partners: pairs changed together at least 3 times whose two files are both scored.
void find_partners(const std::unordered_map<uint64_t, uint32_t>& pairs,
                   const std::vector<PathIndex>& scored, ScoringContext& ctx) {
  std::vector<bool> is_scored(ctx.file_stats.size(), false);
  for (PathIndex p : scored) is_scored[p] = true;
  ctx.partners.resize(ctx.file_stats.size());
  for (const auto& [key, together] : pairs) {
    if (together < 3) continue;
    // Undoes pair_key: the high half is the smaller index, the low half the larger.
    const PathIndex p = key >> 32;
    const PathIndex q = key & 0xffffffffu;
    if (!is_scored[p] || !is_scored[q]) continue;
    // Stored in both directions, so each file's own list names its partners.
    ctx.partners[p].push_back({q, together});
    ctx.partners[q].push_back({p, together});
  }
  // The map's iteration order is unspecified; sorting makes the lists the same from run to run.
  for (auto& list : ctx.partners) {
    std::sort(list.begin(), list.end(),
              [](const Partner& a, const Partner& b) { return a.path < b.path; });
  }
}

// The largest value of each count among the scored files, and their mean number of changes.
void find_maxima(const History& history, const std::vector<PathIndex>& scored,
                 ScoringContext& ctx) {
  double changes = 0.0;
  for (PathIndex p : scored) {
    const FileStats& s = ctx.file_stats[p];
    changes += static_cast<double>(s.changes);
    ctx.max_changes = std::max(ctx.max_changes, static_cast<double>(s.changes));
    ctx.max_bugfixes = std::max(ctx.max_bugfixes, static_cast<double>(s.bugfixes));
    ctx.max_authors = std::max(ctx.max_authors, static_cast<double>(s.authors.size()));
    // A path without an entry had no conflicts recorded and leaves the maximum as it is.
    auto conflicts = history.conflicts.find(p);
    if (conflicts != history.conflicts.end()) {
      ctx.max_conflicts = std::max(ctx.max_conflicts, static_cast<double>(conflicts->second));
    }
    if (s.recency_sum > ctx.max_recency_sum) ctx.max_recency_sum = s.recency_sum;
    const FileMeasure& m = ctx.measures.at(p);
    ctx.max_lines = std::max(ctx.max_lines, static_cast<double>(m.lines));
    ctx.max_decisions = std::max(ctx.max_decisions, static_cast<double>(m.decisions));
  }
  // With nothing scored the mean keeps its default of 0 instead of dividing by zero.
  if (!scored.empty()) ctx.mean_changes = changes / static_cast<double>(scored.size());
}

// The scored files' metrics, highest risk first; equal scores keep the candidate order.
std::vector<report::FileMetrics> score_and_rank(const std::vector<PathIndex>& scored,
                                                const ScoringContext& ctx) {
  std::vector<report::FileMetrics> files;
  files.reserve(scored.size());
  for (PathIndex p : scored) files.push_back(score_file(p, ctx));
  // Candidates arrive in ascending path index, so a stable sort breaks ties by that index and the
  // ranking is repeatable.
  std::stable_sort(files.begin(), files.end(),
                   [](const report::FileMetrics& a, const report::FileMetrics& b) {
                     return a.risk_score > b.risk_score;
                   });
  return files;
}

// The totals of the whole ranked list, before it is cut to topN.
report::Summary summarize(const std::vector<report::FileMetrics>& files, const History& history,
                          const ScoringContext& ctx, const CommitCounts& counts) {
  report::Summary summary;
  summary.tracked_files = static_cast<uint32_t>(files.size());
  for (const report::FileMetrics& f : files) {
    switch (f.severity) {
      case report::Severity::critical:
        ++summary.critical;
        break;
      case report::Severity::high:
        ++summary.high;
        break;
      case report::Severity::medium:
        ++summary.medium;
        break;
      case report::Severity::low:
        ++summary.low;
        break;
    }
    // Both counts cover the same files, so tested_changes can be read as a share of
    // measured_changes. Files that carry their own tests are left out, since the tally only
    // notices changes to separate test files.
    if (f.kind == FileKind::code && !f.carries_own_tests) {
      summary.tested_changes += f.tested_changes;
      summary.measured_changes += f.changes;
    }
    // A file without ownership data is not counted as a knowledge risk.
    if (f.ownership && f.ownership->silent_days >= 180) ++summary.knowledge_risk_files;
  }
  summary.contributors = static_cast<uint32_t>(ctx.author_keys.size());
  summary.bugfix_commits = counts.bugfix_commits;
  // Both numbers exclude merges: 3 bugfixes among 12 other commits give 0.25. A history of merges
  // alone gives 0.
  summary.bugfix_ratio = counts.non_merges ? static_cast<double>(counts.bugfix_commits) /
                                                 static_cast<double>(counts.non_merges)
                                           : 0.0;
  summary.merge_commits = history.merge_commits;
  summary.conflicted_merges = history.conflicted_merges;
  return summary;
}

}  // namespace

report::Report build_report(const History& history, const SnapshotMap& measures,
                            const report::AnalysisOptions& options, std::string_view repo_path,
                            uint64_t duration_ms, const Clock& clock) {
  const int64_t now = clock.now_unix_seconds();
  const TimeFrame frame = time_frame(history.first_commit, history.last_commit);
  ScoringContext ctx{history, measures};
  // A clock before 1970 is held at 0.
  ctx.now = now < 0 ? 0 : now;
  ctx.bucket_starts = frame.bucket_starts;
  ctx.bucket_width = frame.bucket_width;
  ctx.window_days = frame.window_days;
  ctx.span_days = frame.span_days;
  ctx.kinds.reserve(history.paths.size());
  // kinds and file_stats need one entry per path before the fold, which indexes them without a
  // bounds check.
  for (const std::string& path : history.paths) ctx.kinds.push_back(classify_file_kind(path));
  ctx.file_stats.resize(history.paths.size());

  std::unordered_map<uint64_t, uint32_t> pairs;
  const CommitCounts counts =
      fold_commits(history, frame, options.max_files_per_commit, ctx, pairs);
  const std::vector<PathIndex> scored = choose_scored(ctx, options);
  collect_test_subjects(history, ctx);
  find_partners(pairs, scored, ctx);
  find_maxima(history, scored, ctx);
  std::vector<report::FileMetrics> files = score_and_rank(scored, ctx);
  const report::Summary summary = summarize(files, history, ctx, counts);
  // Partners, maxima and scores came from the full scored list, so topN changes how many files are
  // listed but not their scores.
  if (files.size() > options.top_n) files.resize(options.top_n);

  report::Report report;
  report.repo_path = std::string(repo_path);
  report.head_branch = history.head_branch;
  report.analyzed_commits = static_cast<uint32_t>(history.commits.size());
  report.first_commit = history.first_commit;
  report.last_commit = history.last_commit;
  report.bucket_starts = frame.bucket_starts;
  report.bucket_days = frame.bucket_days;
  report.ignore_rules = 0;
  report.summary = summary;
  report.files = std::move(files);
  report.duration_ms = duration_ms;
  return report;
}

}  // namespace quarn::analyzer
