/*
 * Plain data records for one analysis, nested from the whole report down to single reasons, with
 * the enums they use and the words for those enums. A Report owns its Summary and its FileMetrics
 * by value, and each FileMetrics owns its factors, lists and optional parts, so copying a report
 * copies the whole tree. Members with an initializer give a fresh record defined contents, and
 * defaulted equality lets whole trees be compared with ==.
 */
#pragma once
// The records of one analysis. Field order is the order of the JSON members, and the member
// names are the JSON keys in snake_case; the JSON forms live in report/json_report.h.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn::report {

// The position of an enumerator is its index into the word table below. A new or moved enumerator
// needs the same change there, and the table's size of 4 has to grow with it; otherwise word()
// pairs the wrong text or reads past the end.
enum class FileKind : uint8_t { code, docs, config, test };
enum class Trend : uint8_t { rising, stable, cooling, dormant };
enum class Severity : uint8_t { critical, high, medium, low };

// The lower-case word each variant is carried as, indexed by the variant.
inline constexpr std::array<std::string_view, 4> kFileKindWords{"code", "docs", "config", "test"};
inline constexpr std::array<std::string_view, 4> kTrendWords{"rising", "stable", "cooling",
                                                             "dormant"};
inline constexpr std::array<std::string_view, 4> kSeverityWords{"critical", "high", "medium",
                                                                "low"};

// The cast gives the index without a range check, so the argument has to be a declared enumerator.
// Severity::medium, for example, has the value 2 and yields "medium".
inline std::string_view word(FileKind kind) { return kFileKindWords[static_cast<size_t>(kind)]; }
inline std::string_view word(Trend trend) { return kTrendWords[static_cast<size_t>(trend)]; }
inline std::string_view word(Severity severity) {
  return kSeverityWords[static_cast<size_t>(severity)];
}

struct Summary {
  uint32_t tracked_files = 0;
  uint32_t critical = 0;
  uint32_t high = 0;
  uint32_t medium = 0;
  uint32_t low = 0;
  uint32_t contributors = 0;
  uint32_t bugfix_commits = 0;
  double bugfix_ratio = 0.0;
  uint32_t merge_commits = 0;
  uint32_t conflicted_merges = 0;
  uint32_t tested_changes = 0;
  uint32_t measured_changes = 0;
  uint32_t knowledge_risk_files = 0;

  // Compares member by member, doubles exactly and without tolerance, so a NaN ratio makes a
  // record unequal even to its own copy.
  bool operator==(const Summary&) const = default;
};

struct RiskFactors {
  double change_frequency = 0.0;
  double bugfix_pressure = 0.0;
  double author_spread = 0.0;
  double conflict_rate = 0.0;
  double recency = 0.0;
  double complexity = 0.0;

  bool operator==(const RiskFactors&) const = default;
};

struct WorstFunction {
  std::string name;
  uint32_t lines = 0;
  uint32_t decisions = 0;

  bool operator==(const WorstFunction&) const = default;
};

struct Coupling {
  std::string path;
  uint32_t together = 0;
  double strength = 0.0;

  bool operator==(const Coupling&) const = default;
};

struct Ownership {
  std::string owner;  // author key
  double share = 0.0;
  int64_t last_seen = 0;
  double silent_days = 0.0;

  bool operator==(const Ownership&) const = default;
};

struct AuthorShare {
  std::string author;  // author key
  uint32_t changes = 0;
  double share = 0.0;
  int64_t last_change = 0;

  bool operator==(const AuthorShare&) const = default;
};

struct Reason {
  std::string kind;  // fixed key such as "change_frequency"
  std::string text;
  double impact = 0.0;

  bool operator==(const Reason&) const = default;
};

struct FileMetrics {
  std::string path;
  FileKind kind = FileKind::code;
  uint32_t changes = 0;
  uint32_t bugfixes = 0;
  double bugfix_ratio = 0.0;
  uint32_t authors = 0;
  uint32_t conflicts = 0;
  uint32_t lines = 0;
  uint32_t max_nesting = 0;
  uint32_t decisions = 0;
  // An empty optional differs from a WorstFunction with an empty name and zero counts, both in
  // comparison and in meaning.
  std::optional<WorstFunction> worst_function;
  uint32_t recent_changes = 0;
  int64_t first_change = 0;
  int64_t last_change = 0;
  double risk_score = 0.0;
  // Has to be spelled out: the enumerator with value 0 is critical, so zero initialization would
  // rate a fresh record highest.
  Severity severity = Severity::low;
  std::vector<uint32_t> activity;
  std::vector<double> pressure;
  Trend trend = Trend::stable;
  double trend_ratio = 0.0;
  RiskFactors factors;
  std::vector<AuthorShare> top_authors;
  std::vector<Coupling> couplings;
  uint32_t tested_changes = 0;
  double test_cochange = 0.0;
  bool has_dedicated_test = false;
  bool carries_own_tests = false;
  std::optional<Ownership> ownership;
  std::vector<Reason> reasons;
  std::vector<std::string> recommendations;

  bool operator==(const FileMetrics&) const = default;
};

struct Report {
  std::string repo_path;
  std::string head_branch;
  uint32_t analyzed_commits = 0;
  int64_t first_commit = 0;
  int64_t last_commit = 0;
  std::vector<int64_t> bucket_starts;
  double bucket_days = 0.0;
  uint32_t ignore_rules = 0;
  Summary summary;
  std::vector<FileMetrics> files;  // highest risk_score first
  uint64_t duration_ms = 0;

  // duration_ms takes part too, so two otherwise identical reports with different durations are
  // not equal.
  bool operator==(const Report&) const = default;
};

}  // namespace quarn::report
