/*
 * Ties the analysis records to their JSON form through compile-time tables, without any reading or
 * writing code of its own. For each enum, an EnumWords specialization points at its word table;
 * for each record, a Schema specialization holds a name and a tuple of descriptors made of a key,
 * a member pointer and, for some, a presence mark. Generic code can walk such a tuple and use the
 * member types to reach the nested schemas. A record change therefore needs a matching change
 * here, at the right place in the tuple.
 */
#pragma once
// Field descriptions of the analysis records: JSON key, member, and what a reader does when the
// key is absent. Declaration order here is the member order of the JSON text.
#include <tuple>

#include "report/analysis_records.h"
#include "report/record_json.h"

namespace quarn::report {

// The three enum specializations refer to the tables in analysis_records.h instead of copying
// them, so word() and the JSON form cannot drift apart.
template <>
struct EnumWords<FileKind> {
  // auto& binds to the array itself and keeps its length of 4 in the type, so code using words
  // knows the number of variants at compile time.
  static constexpr auto& words = kFileKindWords;
};
template <>
struct EnumWords<Trend> {
  static constexpr auto& words = kTrendWords;
};
template <>
struct EnumWords<Severity> {
  static constexpr auto& words = kSeverityWords;
};

namespace schema_detail {
// Short names for the two presence marks used below. A descriptor without a third argument takes
// whatever presence Member itself sets as its default.
inline constexpr auto kDefaulted = json::Presence::kDefaulted;
inline constexpr auto kObjectOnly = json::Presence::kObjectOnly;
}  // namespace schema_detail

// The last three counts carry kDefaulted and the ten before them carry no mark. Keys are written
// by hand and not derived from the members, so renaming bugfix_ratio leaves "bugfixRatio" as it
// is, and a mistyped key still compiles.
template <>
struct Schema<Summary> {
  using R = Summary;
  static constexpr std::string_view name = "Summary";
  // make_tuple keeps the argument order and gives every descriptor its own type, so the members
  // can be walked at compile time even though their value types differ.
  static constexpr auto members = std::make_tuple(
      Member<R, uint32_t>{"trackedFiles", &R::tracked_files},
      Member<R, uint32_t>{"critical", &R::critical}, Member<R, uint32_t>{"high", &R::high},
      Member<R, uint32_t>{"medium", &R::medium}, Member<R, uint32_t>{"low", &R::low},
      Member<R, uint32_t>{"contributors", &R::contributors},
      Member<R, uint32_t>{"bugfixCommits", &R::bugfix_commits},
      Member<R, double>{"bugfixRatio", &R::bugfix_ratio},
      Member<R, uint32_t>{"mergeCommits", &R::merge_commits},
      Member<R, uint32_t>{"conflictedMerges", &R::conflicted_merges},
      Member<R, uint32_t>{"testedChanges", &R::tested_changes, schema_detail::kDefaulted},
      Member<R, uint32_t>{"measuredChanges", &R::measured_changes, schema_detail::kDefaulted},
      Member<R, uint32_t>{"knowledgeRiskFiles", &R::knowledge_risk_files,
                          schema_detail::kDefaulted});
};

// All six factors are doubles, so the compiler cannot notice two swapped member pointers; each key
// has to be checked against its member by eye.
template <>
struct Schema<RiskFactors> {
  using R = RiskFactors;
  static constexpr std::string_view name = "RiskFactors";
  static constexpr auto members = std::make_tuple(
      Member<R, double>{"changeFrequency", &R::change_frequency},
      Member<R, double>{"bugfixPressure", &R::bugfix_pressure},
      Member<R, double>{"authorSpread", &R::author_spread},
      Member<R, double>{"conflictRate", &R::conflict_rate},
      Member<R, double>{"recency", &R::recency}, Member<R, double>{"complexity", &R::complexity});
};

// This record is reached through the optional worstFunction member of FileMetrics. Its "lines" and
// "decisions" keys do not clash with those of the file, because they sit in a nested object.
template <>
struct Schema<WorstFunction> {
  using R = WorstFunction;
  static constexpr std::string_view name = "WorstFunction";
  static constexpr auto members = std::make_tuple(Member<R, std::string>{"name", &R::name},
                                                  Member<R, uint32_t>{"lines", &R::lines},
                                                  Member<R, uint32_t>{"decisions", &R::decisions});
};

template <>
struct Schema<Coupling> {
  using R = Coupling;
  static constexpr std::string_view name = "Coupling";
  static constexpr auto members = std::make_tuple(Member<R, std::string>{"path", &R::path},
                                                  Member<R, uint32_t>{"together", &R::together},
                                                  Member<R, double>{"strength", &R::strength});
};

// None of the four members carries a mark, although the ownership member that holds this record is
// itself kDefaulted: the record may be left out as a whole, which says nothing about leaving out
// parts of it.
template <>
struct Schema<Ownership> {
  using R = Ownership;
  static constexpr std::string_view name = "Ownership";
  static constexpr auto members = std::make_tuple(Member<R, std::string>{"owner", &R::owner},
                                                  Member<R, double>{"share", &R::share},
                                                  Member<R, int64_t>{"lastSeen", &R::last_seen},
                                                  Member<R, double>{"silentDays", &R::silent_days});
};

// Only lastChange is marked kDefaulted, and it stands last, so the members before it keep their
// places in a layout that goes by position.
template <>
struct Schema<AuthorShare> {
  using R = AuthorShare;
  static constexpr std::string_view name = "AuthorShare";
  static constexpr auto members = std::make_tuple(
      Member<R, std::string>{"author", &R::author}, Member<R, uint32_t>{"changes", &R::changes},
      Member<R, double>{"share", &R::share},
      Member<R, int64_t>{"lastChange", &R::last_change, schema_detail::kDefaulted});
};

// kind and text have the same type, so swapping their member pointers would compile and exchange
// the two strings in the JSON.
template <>
struct Schema<Reason> {
  using R = Reason;
  static constexpr std::string_view name = "Reason";
  static constexpr auto members = std::make_tuple(Member<R, std::string>{"kind", &R::kind},
                                                  Member<R, std::string>{"text", &R::text},
                                                  Member<R, double>{"impact", &R::impact});
};

// The marked members are not gathered at the end: five kDefaulted ones stand before reasons and
// recommendations, which have no mark. Both optionals are marked, but differently, worstFunction
// with kObjectOnly and ownership with kDefaulted. Moving an entry changes the member order of the
// text and its place in the array layout.
template <>
struct Schema<FileMetrics> {
  using R = FileMetrics;
  static constexpr std::string_view name = "FileMetrics";
  static constexpr auto members = std::make_tuple(
      Member<R, std::string>{"path", &R::path}, Member<R, FileKind>{"kind", &R::kind},
      Member<R, uint32_t>{"changes", &R::changes}, Member<R, uint32_t>{"bugfixes", &R::bugfixes},
      Member<R, double>{"bugfixRatio", &R::bugfix_ratio},
      Member<R, uint32_t>{"authors", &R::authors}, Member<R, uint32_t>{"conflicts", &R::conflicts},
      Member<R, uint32_t>{"lines", &R::lines}, Member<R, uint32_t>{"maxNesting", &R::max_nesting},
      Member<R, uint32_t>{"decisions", &R::decisions},
      // In the array layout its place must be filled, if only with null.
      Member<R, std::optional<WorstFunction>>{"worstFunction", &R::worst_function,
                                              schema_detail::kObjectOnly},
      Member<R, uint32_t>{"recentChanges", &R::recent_changes},
      Member<R, int64_t>{"firstChange", &R::first_change},
      Member<R, int64_t>{"lastChange", &R::last_change},
      Member<R, double>{"riskScore", &R::risk_score}, Member<R, Severity>{"severity", &R::severity},
      Member<R, std::vector<uint32_t>>{"activity", &R::activity},
      Member<R, std::vector<double>>{"pressure", &R::pressure},
      Member<R, Trend>{"trend", &R::trend}, Member<R, double>{"trendRatio", &R::trend_ratio},
      Member<R, RiskFactors>{"factors", &R::factors},
      Member<R, std::vector<AuthorShare>>{"topAuthors", &R::top_authors},
      Member<R, std::vector<Coupling>>{"couplings", &R::couplings},
      Member<R, uint32_t>{"testedChanges", &R::tested_changes, schema_detail::kDefaulted},
      Member<R, double>{"testCochange", &R::test_cochange, schema_detail::kDefaulted},
      Member<R, bool>{"hasDedicatedTest", &R::has_dedicated_test, schema_detail::kDefaulted},
      Member<R, bool>{"carriesOwnTests", &R::carries_own_tests, schema_detail::kDefaulted},
      Member<R, std::optional<Ownership>>{"ownership", &R::ownership, schema_detail::kDefaulted},
      Member<R, std::vector<Reason>>{"reasons", &R::reasons},
      Member<R, std::vector<std::string>>{"recommendations", &R::recommendations});
};

// Stands last because it contains the other records. An explicit specialization has to be declared
// before any use that would instantiate the general template, and this order, inner records first,
// keeps to that.
template <>
struct Schema<Report> {
  using R = Report;
  static constexpr std::string_view name = "Report";
  static constexpr auto members =
      std::make_tuple(Member<R, std::string>{"repoPath", &R::repo_path},
                      Member<R, std::string>{"headBranch", &R::head_branch},
                      Member<R, uint32_t>{"analyzedCommits", &R::analyzed_commits},
                      Member<R, int64_t>{"firstCommit", &R::first_commit},
                      Member<R, int64_t>{"lastCommit", &R::last_commit},
                      Member<R, std::vector<int64_t>>{"bucketStarts", &R::bucket_starts},
                      Member<R, double>{"bucketDays", &R::bucket_days},
                      Member<R, uint32_t>{"ignoreRules", &R::ignore_rules},
                      Member<R, Summary>{"summary", &R::summary},
                      Member<R, std::vector<FileMetrics>>{"files", &R::files},
                      Member<R, uint64_t>{"durationMs", &R::duration_ms});
};

}  // namespace quarn::report
