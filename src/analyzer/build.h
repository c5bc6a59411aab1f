#pragma once
// Report building: folds the walked history into per-file tallies, works out the values every
// file is measured against, scores and ranks the files and counts the summary.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "analyzer/history.h"
#include "analyzer/snapshot.h"
#include "common/clock.h"
#include "report/analysis_records.h"
#include "report/command_records.h"

namespace quarn::analyzer {

inline constexpr size_t kBuckets = 12;

struct ChangeEvent {
  int64_t time = 0;
  bool bugfix = false;
  uint32_t author_index = 0;  // rank of the author key in the walk's order of first appearance
};

struct AuthorTally {
  uint32_t author_index = 0;
  uint32_t changes = 0;
  int64_t last_change = 0;
};

// The tallies of one path over the walked commits.
struct FileStats {
  std::array<uint32_t, kBuckets> activity{};
  std::vector<ChangeEvent> change_log;  // walk order
  std::vector<AuthorTally> authors;     // in the order the authors first changed the path
  double recency_sum = 0.0;
  int64_t first_change = 0;
  int64_t last_change = 0;
  uint32_t changes = 0;
  uint32_t bugfixes = 0;
  uint32_t recent_changes = 0;
  uint32_t tested_changes = 0;
  uint32_t window_changes = 0;
};

struct Partner {
  PathIndex path = 0;
  uint32_t together = 0;
};

// The repository-wide values every scored file is measured against.
struct ScoringContext {
  const History& history;
  const SnapshotMap& measures;
  std::vector<FileStats> file_stats;           // by path index; changes 0 means no tally
  std::vector<std::string> author_keys;        // by author index
  std::vector<int64_t> author_last_seen;       // by author index, merges included
  std::vector<std::vector<Partner>> partners;  // by path index, ascending partner index
  std::vector<report::FileKind> kinds;         // by path index
  std::unordered_set<std::string> test_subjects;
  double max_changes = 0.0;
  double max_bugfixes = 0.0;
  double max_authors = 0.0;
  double max_conflicts = 0.0;
  double max_recency_sum = 0.0;
  double max_decisions = 0.0;
  double max_lines = 0.0;
  double mean_changes = 0.0;  // over the scored files
  std::vector<int64_t> bucket_starts;
  double bucket_width = 1.0;
  int64_t now = 0;
  double window_days = 90.0;
  double span_days = 0.0;
};

// The activity time frame of a history whose commits lie between `first` and `last`.
struct TimeFrame {
  std::vector<int64_t> bucket_starts;
  double bucket_width = 1.0;
  double bucket_days = 0.0;
  double span_days = 0.0;
  double window_days = 90.0;
  int64_t window_start = 0;
};
TimeFrame time_frame(int64_t first, int64_t last);

// Reads maxFilesPerCommit, minChanges, codeOnly and topN of the options and the wall clock of
// `clock` once. ignoreRules is left 0 for the caller.
report::Report build_report(const History& history, const SnapshotMap& measures,
                            const report::AnalysisOptions& options, std::string_view repo_path,
                            uint64_t duration_ms, const Clock& clock = system_clock());

// Time arithmetic on commit times holds at the int64 limits instead of overflowing.
int64_t saturating_add(int64_t a, int64_t b);
int64_t saturating_sub(int64_t a, int64_t b);
// Truncation toward zero, held at the int64 limits; not-a-number gives 0.
int64_t truncate_to_int64(double v);

}  // namespace quarn::analyzer
