#pragma once
// File scoring: one scored file's tallies turned into its FileMetrics.
#include "analyzer/build.h"
#include "report/analysis_records.h"

namespace quarn::analyzer {

// A count on a 0..1 scale against the repository's largest value: ln(1+x) / ln(1+max).
double log_norm(double x, double max);

// The weighted sum of the factors on a 0..100 scale with one decimal.
double risk_score_of(const report::RiskFactors& factors);

report::Severity severity_of(double risk_score);

struct TrendResult {
  report::Trend trend = report::Trend::stable;
  double ratio = 1.0;
};
TrendResult trend_of(uint32_t changes, uint32_t window_changes, double window_days,
                     double span_days);

// `path` must have a tally in the context and be among the scored files.
report::FileMetrics score_file(PathIndex path, const ScoringContext& context);

}  // namespace quarn::analyzer
