/*
 * Turns the tallies of one file into its finished metrics record. Raw counts are first scaled
 * against the largest values held in the shared context, then weighted into a score, and the
 * severity is read from that score. The same weights and scaling are applied again at the end of
 * every time bucket to give the pressure series. Trend, ownership, couplings and test pairing are
 * worked out from the tallies beside the score. The sentences for the user come last, because they
 * are chosen from the fields filled before them.
 */
#include "analyzer/score.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_set>

#include "analyzer/path_rules.h"
#include "analyzer/reasons.h"

namespace quarn::analyzer {
namespace {

using report::FileKind;
using report::Trend;

// The six weights sum to 1.00, so factors within 0..1 give a score within 0..100. Both the score
// and the pressure series use them, so a changed weight moves both.
constexpr double kWeightChanges = 0.26;
constexpr double kWeightBugfix = 0.28;
constexpr double kWeightAuthors = 0.13;
constexpr double kWeightConflicts = 0.13;
constexpr double kWeightRecency = 0.12;
constexpr double kWeightComplexity = 0.08;
constexpr double kPressureHalfLife = 7776000.0;  // 90 days in seconds
constexpr size_t kTopAuthors = 4;
constexpr size_t kTopCouplings = 3;

// Fix counts weigh between 0.55 (no fix among the changes) and 1.0 (every change a fix).
double bugfix_weight(double ratio) { return ratio * 0.45 + 0.55; }

}  // namespace

// The logarithm keeps one very busy file from flattening the rest: with a maximum of 15, a count
// of 3 gives ln 4 / ln 16 = 0.5 rather than 0.2. A maximum of zero, below zero or NaN gives 0,
// which also avoids dividing by ln 1 = 0.
double log_norm(double x, double max) {
  if (!(max > 0)) return 0.0;
  if (x < 0) x = 0;
  const double v = std::log1p(x) / std::log1p(max);
  return std::clamp(v, 0.0, 1.0);
}

double risk_score_of(const report::RiskFactors& f) {
  const double weighted = kWeightChanges * f.change_frequency + kWeightBugfix * f.bugfix_pressure +
                          kWeightAuthors * f.author_spread + kWeightConflicts * f.conflict_rate +
                          kWeightRecency * f.recency + kWeightComplexity * f.complexity;
  return std::round((weighted * 100) * 10) / 10;
}

// Each bound belongs to the higher level, and the score arrives already rounded: a weighted sum of
// 69.96 becomes 70.0 and is critical.
report::Severity severity_of(double risk_score) {
  if (risk_score >= 70) return report::Severity::critical;
  if (risk_score >= 45) return report::Severity::high;
  if (risk_score >= 25) return report::Severity::medium;
  return report::Severity::low;
}

// Compares the change rate inside the window with the rate before it. With 20 changes, 10 of them
// in a 90-day window of a 360-day span, the rates are 10/90 and 10/270, so the ratio is 3.0 and
// the trend is rising. `window_changes` must not exceed `changes`, since the unsigned subtraction
// would wrap.
TrendResult trend_of(uint32_t changes, uint32_t window_changes, double window_days,
                     double span_days) {
  if (changes <= 4) return {Trend::stable, 1.0};
  // Without any time before the window there is no older rate, and the divisor below would be zero
  // or negative.
  if (window_days >= span_days) return {Trend::stable, 1.0};
  if (window_changes == 0) return {Trend::dormant, 0.0};
  const double older_rate =
      static_cast<double>(changes - window_changes) / (span_days - window_days);
  // Every change lies in the window, so no quotient exists and a fixed ratio stands in for it.
  if (older_rate == 0) return {Trend::rising, 3.0};
  const double r = std::min((window_changes / window_days) / older_rate, 10.0);
  const double ratio = std::round(r * 100) / 100;
  // The unrounded value decides: 1.496 is reported as 1.5 and still counts as stable.
  if (r >= 1.5) return {Trend::rising, ratio};
  if (r <= 0.6) return {Trend::cooling, ratio};
  return {Trend::stable, ratio};
}

namespace {

// The six factors, each on a 0..1 scale against the repository's largest value.
report::RiskFactors risk_factors(const FileStats& stats, uint32_t conflicts,
                                 const FileMeasure& measure, double bugfix_ratio,
                                 const ScoringContext& ctx) {
  report::RiskFactors f;
  f.change_frequency = log_norm(stats.changes, ctx.max_changes);
  // With 5 fixes in 10 changes the scaled fix count is multiplied by 0.775. A file without fixes
  // gets 0, as its scaled count is already 0.
  f.bugfix_pressure = bugfix_weight(bugfix_ratio) * log_norm(stats.bugfixes, ctx.max_bugfixes);
  f.author_spread = log_norm(static_cast<double>(stats.authors.size()), ctx.max_authors);
  f.conflict_rate = log_norm(conflicts, ctx.max_conflicts);
  f.recency = ctx.max_recency_sum > 0 ? stats.recency_sum / ctx.max_recency_sum : 0.0;
  f.complexity = 0.7 * log_norm(measure.decisions, ctx.max_decisions) +
                 0.3 * log_norm(measure.lines, ctx.max_lines);
  return f;
}

// What the score would have been at the end of each bucket, from the changes up to then; the
// conflict and complexity terms are the file's present ones.
std::vector<double> pressure_series(const FileStats& stats, const report::RiskFactors& f,
                                    const ScoringContext& ctx) {
  const size_t buckets = ctx.bucket_starts.size();
  const size_t last_index = buckets ? buckets - 1 : 0;
  const int64_t width = truncate_to_int64(ctx.bucket_width);
  const double fixed_terms = kWeightConflicts * f.conflict_rate + kWeightComplexity * f.complexity;
  std::vector<double> pressure;
  pressure.reserve(buckets);
  std::unordered_set<uint32_t> seen_authors;
  for (size_t i = 0; i < buckets; ++i) {
    // The last bucket ends at the present moment rather than a full width after its start, so it
    // never reaches into the future.
    const int64_t end = i == last_index ? ctx.now : saturating_add(ctx.bucket_starts[i], width);
    uint32_t n = 0;
    uint32_t b = 0;
    double s = 0;
    seen_authors.clear();
    for (const ChangeEvent& e : stats.change_log) {
      // Only the end is tested, never the bucket's start: each point counts the whole history up
      // to then, and the log is read once per bucket because every age depends on that bucket's
      // end.
      if (e.time > end) continue;
      ++n;
      if (e.bugfix) ++b;
      seen_authors.insert(e.author_index);
      int64_t age = saturating_sub(end, e.time);
      if (age < 0) age = 0;
      // A change weighs 1 at the bucket's end, 0.5 when 90 days older and 0.25 at 180 days.
      s += std::exp2(-static_cast<double>(age) / kPressureHalfLife);
    }
    // Before the first change the point is 0, even where the present conflict and complexity terms
    // are not; this also keeps the fix ratio below from dividing by zero.
    if (n == 0) {
      pressure.push_back(0.0);
      continue;
    }
    // The maximum is one fixed value for all buckets, so a sum at an earlier end may exceed it and
    // is capped.
    const double recency_term =
        ctx.max_recency_sum > 0 ? std::min(s / ctx.max_recency_sum, 1.0) * kWeightRecency : 0.0;
    const double v =
        log_norm(n, ctx.max_changes) * kWeightChanges +
        bugfix_weight(static_cast<double>(b) / n) * log_norm(b, ctx.max_bugfixes) * kWeightBugfix +
        log_norm(static_cast<double>(seen_authors.size()), ctx.max_authors) * kWeightAuthors +
        recency_term + fixed_terms;
    pressure.push_back(std::round(std::clamp(v * 100, 0.0, 100.0) * 10) / 10);
  }
  return pressure;
}

// The file's main authors, most changes first (a stable sort: ties keep the tally order).
std::vector<report::AuthorShare> top_authors(const FileStats& stats, const ScoringContext& ctx) {
  std::vector<report::AuthorShare> top;
  for (const AuthorTally& a : stats.authors) {
    const double share = static_cast<double>(a.changes) / (stats.changes ? stats.changes : 1);
    top.push_back({ctx.author_keys[a.author_index], a.changes, share, a.last_change});
  }
  std::stable_sort(top.begin(), top.end(),
                   [](const report::AuthorShare& x, const report::AuthorShare& y) {
                     return x.changes > y.changes;
                   });
  if (top.size() > kTopAuthors) top.resize(kTopAuthors);
  return top;
}

// A dominant author: at least 60% of at least 5 changes, and how long since they last
// committed anywhere in the walked history.
std::optional<report::Ownership> ownership_of(const FileStats& stats,
                                              const std::vector<report::AuthorShare>& top,
                                              const ScoringContext& ctx) {
  // Relies on `top` being sorted. Three of five changes is exactly enough.
  if (top.empty() || top.front().share < 0.6 || stats.changes < 5) return std::nullopt;
  report::Ownership o;
  o.owner = top.front().author;
  o.share = top.front().share;
  o.last_seen = top.front().last_change;
  for (const AuthorTally& a : stats.authors) {
    if (ctx.author_keys[a.author_index] == o.owner) {
      o.last_seen = ctx.author_last_seen[a.author_index];
      break;
    }
  }
  // Silence is counted up to the history's last commit, not the clock, so an idle repository does
  // not make its owners look absent.
  int64_t silent = saturating_sub(ctx.history.last_commit, o.last_seen);
  if (silent < 0) silent = 0;
  o.silent_days = static_cast<double>(silent) / 86400.0;
  return o;
}

// The strongest partners changed with the file in at least 15% of its changes.
std::vector<report::Coupling> couplings_of(PathIndex path, uint32_t changes,
                                           const ScoringContext& ctx) {
  std::vector<report::Coupling> couplings;
  for (const Partner& partner : ctx.partners[path]) {
    // The share is of this file's own changes, so it has a direction: 3 shared changes are 0.15 of
    // 20 and kept, but 0.03 of 100 and dropped.
    const double strength = static_cast<double>(partner.together) / (changes ? changes : 1);
    if (strength >= 0.15) {
      couplings.push_back({ctx.history.paths[partner.path], partner.together, strength});
    }
  }
  std::stable_sort(
      couplings.begin(), couplings.end(),
      [](const report::Coupling& x, const report::Coupling& y) { return x.strength > y.strength; });
  if (couplings.size() > kTopCouplings) couplings.resize(kTopCouplings);
  return couplings;
}

// How a code file pairs with tests: changes that came with a test change, and whether it
// carries its own tests or a test file names it. Other kinds keep the zero values.
void pair_with_tests(const FileStats& stats, const FileMeasure& measure, const ScoringContext& ctx,
                     report::FileMetrics& m) {
  // Reads the kind and path from `m`, so both must be set before the call.
  if (m.kind != FileKind::code) return;
  m.tested_changes = stats.tested_changes;
  m.test_cochange = stats.changes ? static_cast<double>(stats.tested_changes) / stats.changes : 0.0;
  m.carries_own_tests = measure.carries_own_tests;
  m.has_dedicated_test =
      m.carries_own_tests || ctx.test_subjects.count(test_subject_key(m.path)) > 0;
}

}  // namespace

report::FileMetrics score_file(PathIndex path, const ScoringContext& ctx) {
  const FileStats& stats = ctx.file_stats[path];
  const History& history = ctx.history;
  auto conflict_it = history.conflicts.find(path);
  const uint32_t conflicts = conflict_it == history.conflicts.end() ? 0 : conflict_it->second;
  auto measure_it = ctx.measures.find(path);
  // A file with no measure is scored with a default one, and one absent from the conflicts counts
  // as having none.
  const FileMeasure measure = measure_it == ctx.measures.end() ? FileMeasure{} : measure_it->second;
  const uint32_t changes = stats.changes;
  const double ratio = changes ? static_cast<double>(stats.bugfixes) / changes : 0.0;

  report::FileMetrics m;
  m.path = history.paths[path];
  m.kind = ctx.kinds[path];
  m.changes = changes;
  m.bugfixes = stats.bugfixes;
  m.bugfix_ratio = ratio;
  m.authors = static_cast<uint32_t>(stats.authors.size());
  m.conflicts = conflicts;
  m.lines = measure.lines;
  m.max_nesting = measure.max_nesting;
  m.decisions = measure.decisions;
  m.worst_function = measure.worst_function;
  m.recent_changes = stats.recent_changes;
  m.first_change = stats.first_change;
  m.last_change = stats.last_change;
  m.factors = risk_factors(stats, conflicts, measure, ratio, ctx);
  m.risk_score = risk_score_of(m.factors);
  m.severity = severity_of(m.risk_score);
  m.activity.assign(stats.activity.begin(), stats.activity.end());
  m.pressure = pressure_series(stats, m.factors, ctx);
  const TrendResult trend = trend_of(changes, stats.window_changes, ctx.window_days, ctx.span_days);
  m.trend = trend.trend;
  m.trend_ratio = trend.ratio;
  m.top_authors = top_authors(stats, ctx);
  // Needs the sorted authors from the line before.
  m.ownership = ownership_of(stats, m.top_authors, ctx);
  m.couplings = couplings_of(path, changes, ctx);
  pair_with_tests(stats, measure, ctx, m);
  m.reasons = explain_risk(m, ctx.window_days, ctx.mean_changes);
  m.recommendations = recommend_actions(m);
  return m;
}

}  // namespace quarn::analyzer
