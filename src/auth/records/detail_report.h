#pragma once
// The service's read-only views of a stored report: only the keys the scan pages show. Each
// record takes its key's default when the key is absent (the initial values below), a few keys
// are required, and every record may also come as an array of its values in declaration order.
// The stored text is read afresh for every page; nothing here writes it back.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "json/error.h"

namespace quarn::records {

struct DetailSummary {
  uint32_t critical = 0;
  uint32_t high = 0;
  uint32_t medium = 0;
  uint32_t low = 0;
  uint32_t tracked_files = 0;
  uint32_t contributors = 0;
  uint32_t bugfix_commits = 0;
  uint32_t tested_changes = 0;
  uint32_t measured_changes = 0;
  uint32_t knowledge_risk_files = 0;
};

struct Factors {
  double change_frequency = 0.0;
  double bugfix_pressure = 0.0;
  double author_spread = 0.0;
  double conflict_rate = 0.0;
  double recency = 0.0;
  double complexity = 0.0;
};

struct DetailWorstFunction {
  std::string name;
  uint32_t lines = 0;
  uint32_t decisions = 0;
};

struct DetailOwnership {
  std::string owner;
  double share = 0.0;
  double silent_days = 0.0;
};

// One of a file's main authors (fewer keys than the desktop program's record of that name).
struct AuthorShare {
  std::string author;
  uint32_t changes = 0;
  double share = 0.0;
};

// A file that changes together with this one.
struct Coupling {
  std::string path;
  uint32_t together = 0;
  double strength = 0.0;
};

// One line of why a file stands out.
struct Reason {
  std::string text;
};

// One scored file. `kind`, `severity` and `trend` are free texts, held as stored.
struct DetailFile {
  std::string path;
  std::string kind;
  uint32_t changes = 0;
  uint32_t bugfixes = 0;
  uint32_t authors = 0;
  uint32_t conflicts = 0;
  uint32_t lines = 0;
  uint32_t max_nesting = 0;
  uint32_t decisions = 0;
  std::optional<DetailWorstFunction> worst_function;
  int64_t last_change = 0;  // Unix seconds
  double risk_score = 0.0;
  std::string severity;
  std::vector<uint32_t> activity;
  std::vector<double> pressure;
  std::string trend;
  double trend_ratio = 0.0;
  Factors factors;
  std::vector<AuthorShare> top_authors;
  std::vector<Coupling> couplings;
  uint32_t tested_changes = 0;
  std::optional<double> test_cochange;
  bool has_dedicated_test = false;
  bool carries_own_tests = false;
  std::optional<DetailOwnership> ownership;
  std::vector<Reason> reasons;
  std::vector<std::string> recommendations;
};

struct DetailReport {
  DetailSummary summary;
  std::vector<DetailFile> files;  // the desktop program's ranking; a file's page is its position
};

// The whole report or the first fault (with its line and column); no partial report. Only
// blanks may follow the report. Each read is one pass on the calling thread: the pages that
// read stored reports run on the server's small pool of heavy work, whose size bounds the
// processor time they take from the rest of the site.
Result<DetailReport, json::Error> parse_detail_report(std::string_view stored_text);

// The same read keeping of each file only what the scan page shows: path, severity,
// riskScore, changes, bugfixes, conflicts, authors and trend (the other fields keep their
// defaults). Every key is still read and checked, so the outcome is that of the full read.
Result<DetailReport, json::Error> parse_detail_ranking(std::string_view stored_text);

// The read for one file's page: every file is read and checked as the full read does, and only
// the one at `index` is kept (none when there are fewer files); `files` counts them. The outcome,
// and the first fault, are those of the full read in one pass.
struct DetailFileAt {
  std::optional<DetailFile> file;
  std::size_t files = 0;
};
Result<DetailFileAt, json::Error> parse_detail_file(std::string_view stored_text,
                                                    std::size_t index);

}  // namespace quarn::records
