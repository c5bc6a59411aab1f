/*
 * Builds test reports from a rank or a file count alone, so repeated runs give equal reports and
 * rendered text can be compared byte for byte with stored files. sample_report asks sample_file
 * for ranks 1 up to the requested count and tallies the severities it gets back, while its
 * remaining totals are constants. golden supplies the expected text for a rendering and, when the
 * environment asks for it, stores the new text first.
 */
#include "fixtures.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace quarn::report::test {

FileMetrics sample_file(size_t rank) {
  const auto r = static_cast<uint32_t>(rank);
  FileMetrics f;
  f.path = "src/module_" + std::to_string(rank) + ".cpp";
  f.kind = static_cast<FileKind>(rank % 4);
  f.changes = 40 + 3 * r;
  f.bugfixes = 10 + r;
  f.bugfix_ratio = static_cast<double>(f.bugfixes) / f.changes;
  f.authors = 1 + r % 5;
  f.conflicts = r % 3;
  f.lines = 100 * r + 7;
  f.max_nesting = 2 + r % 4;
  f.decisions = 5 * r;
  f.worst_function = WorstFunction{"parse_" + std::to_string(rank), 20 + r, 4 + r};
  f.recent_changes = r % 7;
  f.first_change = 1600000000 + 3600 * static_cast<int64_t>(r);
  f.last_change = 1700000000 - 60 * static_cast<int64_t>(r);
  f.risk_score = 100.0 - 2.5 * static_cast<double>(rank);
  // Ranks 1 to 7 give 0, 8 to 15 give 1, 16 to 23 give 2, and from 24 on the cap holds the value
  // at 3.
  f.severity = static_cast<Severity>(std::min<size_t>(3, rank / 8));
  for (uint32_t b = 0; b < 12; ++b) {
    f.activity.push_back((r + b) % 5);
    // Multiples of 1/8 are exact in binary, so the printed digits stay short: rank 1 starts 0.125,
    // 0.625, 1.125.
    f.pressure.push_back(b * 0.5 + r * 0.125);
  }
  f.trend = static_cast<Trend>(rank % 4);
  f.trend_ratio = 1.25;
  f.factors = RiskFactors{0.75, 0.5, 0.25, 0.125, 1.0, 1.0 / 3.0};
  // The quotes in the second name force writers to escape it, and its time lies before 1970.
  f.top_authors = {AuthorShare{"ann@example.org", 30, 0.6, 1690000000},
                   AuthorShare{"Bob \"the builder\"", 20, 0.4, -86400}};
  f.couplings = {Coupling{"src/other_" + std::to_string(rank) + ".h", 12, 0.3}};
  f.tested_changes = r;
  f.test_cochange = static_cast<double>(r) / f.changes;
  f.has_dedicated_test = rank % 2 == 0;
  f.carries_own_tests = rank % 3 == 0;
  f.ownership = Ownership{"ann@example.org", 0.6, 1690000000, 200.5};
  f.reasons = {Reason{"change_frequency", "Changed " + std::to_string(f.changes) + " times", 0.4},
               Reason{"knowledge_concentrated", "One author wrote most of it", 0.2}};
  f.recommendations = {"Split the parser", "Add tests for the error paths"};
  return f;
}

Report sample_report(size_t files) {
  Report report;
  report.repo_path = "/home/ann/projects/widget";
  report.head_branch = "main";
  report.analyzed_commits = 1234;
  report.first_commit = 951782400;
  report.last_commit = 1700000000;
  // 864000 seconds are ten days, which has to agree with bucket_days.
  for (int64_t b = 0; b < 12; ++b) report.bucket_starts.push_back(1690000000 + b * 864000);
  report.bucket_days = 10.0;
  report.ignore_rules = 3;
  Summary& s = report.summary;
  s.tracked_files = static_cast<uint32_t>(files);
  for (size_t rank = 1; rank <= files; ++rank) {
    report.files.push_back(sample_file(rank));
    // Counting from the built file keeps these totals in step with the list: 30 files split into
    // 7, 8, 8 and 7.
    switch (report.files.back().severity) {
      case Severity::critical:
        ++s.critical;
        break;
      case Severity::high:
        ++s.high;
        break;
      case Severity::medium:
        ++s.medium;
        break;
      case Severity::low:
        ++s.low;
        break;
    }
  }
  s.contributors = 17;
  s.bugfix_commits = 150;
  s.bugfix_ratio = 0.125;
  s.merge_commits = 40;
  s.conflicted_merges = 6;
  s.tested_changes = 90;
  s.measured_changes = 300;
  s.knowledge_risk_files = 4;
  report.duration_ms = 1250;
  return report;
}

std::string golden(const std::string& name, const std::string& actual) {
  const std::string path = std::string(QUARN_REPORT_GOLDEN_DIR) + "/" + name;
  if (const char* update = std::getenv("QUARN_UPDATE_GOLDEN"); update && *update == '1') {
    // The temporary stream closes at the end of this statement, so the read below sees the
    // complete new text. Binary mode on both sides keeps line ends unchanged.
    std::ofstream(path, std::ios::binary) << actual;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("missing golden file " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace quarn::report::test
