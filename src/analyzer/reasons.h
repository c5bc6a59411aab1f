#pragma once
// Why a scored file stands out and what to do about it: fixed English sentences filled with the
// file's numbers, chosen by fixed thresholds, in a fixed order.
#include <string>
#include <vector>

#include "report/analysis_records.h"

namespace quarn::analyzer {

// Reads the scored fields of `file` (counts, measure, factors, trend, couplings, test pairing,
// ownership); `window_days` is the length of the recent window, `mean_changes` the mean number
// of changes of the repository's scored files.
std::vector<report::Reason> explain_risk(const report::FileMetrics& file, double window_days,
                                         double mean_changes);

std::vector<std::string> recommend_actions(const report::FileMetrics& file);

// A number with a fixed count of decimals, halfway cases to the even digit (62.5 -> "62").
std::string format_fixed(double value, int decimals);

}  // namespace quarn::analyzer
