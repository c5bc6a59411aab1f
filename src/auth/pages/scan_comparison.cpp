/*
 * Matches the files of two reports by path and reduces the differences to two short lists and two
 * count changes. The previous report is indexed first; a pass over the current files then finds
 * the changed and the new ones, and a pass over the previous files finds those that are gone.
 * Sorting and cutting come last, once both lists are complete. The text variant only parses its
 * two inputs and hands them to the other function.
 */
#include "auth/pages/scan_comparison.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "auth/core/keyed_hash.h"

namespace quarn::pages {

namespace {

constexpr double kNotable = 3.0;
constexpr size_t kListed = 6;

bool high_or_critical(std::string_view severity) {
  return severity == "high" || severity == "critical";
}

}  // namespace

ScanComparison compare_reports(const records::DetailReport& current,
                               const records::DetailReport& previous, int64_t previous_scanned_at) {
  // Paths come from the uploaded report: the maps hash them with a random key.
  std::unordered_map<std::string_view, double, auth::KeyedHash> before(previous.files.size());
  // The keys are views rather than copies, so the reports must stay unchanged while the lookups
  // run. A path listed twice keeps its last score.
  for (const records::DetailFile& f : previous.files) before.insert_or_assign(f.path, f.risk_score);
  std::unordered_set<std::string_view, auth::KeyedHash> present(current.files.size());
  for (const records::DetailFile& f : current.files) present.insert(f.path);

  ScanComparison c;
  for (const records::DetailFile& f : current.files) {
    if (auto was = before.find(f.path); was != before.end()) {
      const double delta = f.risk_score - was->second;
      // A change of exactly 3 counts: 40 to 43 is listed as worse, 40 to 37 as improved, 40 to 42
      // not at all.
      if (delta >= kNotable || delta <= -kNotable) {
        auto& list = delta > 0 ? c.worse_files : c.improved_files;
        list.push_back({f.path, f.severity, was->second, f.risk_score, delta, false, false});
      }
    } else if (high_or_critical(f.severity)) {
      // A new file has no earlier score, so its whole score is its rise: a new file at 70 sorts
      // like one that rose from 0 to 70.
      c.worse_files.push_back({f.path, f.severity, 0.0, f.risk_score, f.risk_score, true, false});
    }
  }
  for (const records::DetailFile& f : previous.files) {
    if (!present.contains(f.path) && high_or_critical(f.severity)) {
      // A file that is gone falls by its full score, 70 giving a delta of -70.
      c.improved_files.push_back(
          {f.path, f.severity, f.risk_score, 0.0, -f.risk_score, false, true});
    }
  }
  // Equal deltas keep their report order. The sort must come before the cut below, or the six
  // entries kept would be the first found instead of the largest.
  std::stable_sort(c.worse_files.begin(), c.worse_files.end(),
                   [](const auto& a, const auto& b) { return a.delta > b.delta; });
  std::stable_sort(c.improved_files.begin(), c.improved_files.end(),
                   [](const auto& a, const auto& b) { return a.delta < b.delta; });
  if (c.worse_files.size() > kListed) c.worse_files.resize(kListed);
  if (c.improved_files.size() > kListed) c.improved_files.resize(kListed);

  c.previous_scanned_at = previous_scanned_at;
  // Widened before subtracting so that a fall stays negative: 2 now and 5 before give -3.
  c.critical_delta = int64_t{current.summary.critical} - int64_t{previous.summary.critical};
  c.high_delta = int64_t{current.summary.high} - int64_t{previous.summary.high};
  return c;
}

std::optional<ScanComparison> scan_comparison(std::string_view current_report,
                                              std::string_view previous_report,
                                              int64_t previous_scanned_at) {
  auto current = records::parse_detail_ranking(current_report);
  if (!current) return std::nullopt;
  auto previous = records::parse_detail_ranking(previous_report);
  if (!previous) return std::nullopt;
  return compare_reports(*current, *previous, previous_scanned_at);
}

}  // namespace quarn::pages
