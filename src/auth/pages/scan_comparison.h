#pragma once
// What changed since the previous scan of the same repository: the change of the critical and
// high counts, the files whose score rose or fell by 3 points or more, the files new at high or
// critical, and the high or critical files that are gone.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auth/records/detail_report.h"

namespace quarn::pages {

struct ComparisonEntry {
  std::string path;
  std::string severity;  // in this scan; in the previous one for a file that is gone
  double before = 0.0;   // 0 for a new file
  double after = 0.0;    // 0 for a file that is gone
  double delta = 0.0;
  bool is_new = false;
  bool is_resolved = false;
};

struct ScanComparison {
  std::vector<ComparisonEntry> worse_files;     // at most 6, largest rise first
  std::vector<ComparisonEntry> improved_files;  // at most 6, largest fall first
  int64_t previous_scanned_at = 0;
  int64_t critical_delta = 0;
  int64_t high_delta = 0;
};

// None when either stored report cannot be read.
std::optional<ScanComparison> scan_comparison(std::string_view current_report,
                                              std::string_view previous_report,
                                              int64_t previous_scanned_at);

// The same from reports already read.
ScanComparison compare_reports(const records::DetailReport& current,
                               const records::DetailReport& previous, int64_t previous_scanned_at);

}  // namespace quarn::pages
