/*
 * Condenses a Report into the short entry kept for a stored scan, and writes and reads such
 * entries. The two schemas fix the keys and their order for all the text and value forms, so
 * changing a key changes the stored index as well. Entries are built by make_scan_entry and
 * written singly or as a list. Reading is either strict, where one fault fails the list, or
 * tolerant, where the strict reader is tried first and single entries are salvaged after it fails.
 */
#include "report/scan_index.h"

#include <algorithm>

#include "json/array_elements.h"
#include "json/read.h"
#include "report/analysis_schema.h"

namespace quarn::report {

template <>
struct Schema<HotspotPreview> {
  using R = HotspotPreview;
  static constexpr std::string_view name = "HotspotPreview";
  static constexpr auto members = std::make_tuple(Member<R, std::string>{"path", &R::path},
                                                  Member<R, Severity>{"severity", &R::severity},
                                                  Member<R, double>{"riskScore", &R::risk_score});
};

template <>
struct Schema<ScanEntry> {
  using R = ScanEntry;
  static constexpr std::string_view name = "ScanEntry";
  // The nested summary and previews are written and read through their own schemas.
  static constexpr auto members = std::make_tuple(
      Member<R, std::string>{"id", &R::id}, Member<R, std::string>{"repoPath", &R::repo_path},
      Member<R, std::string>{"repoName", &R::repo_name},
      Member<R, std::string>{"headBranch", &R::head_branch},
      Member<R, int64_t>{"scannedAt", &R::scanned_at},
      Member<R, uint32_t>{"analyzedCommits", &R::analyzed_commits},
      Member<R, bool>{"codeOnly", &R::code_only},
      Member<R, uint64_t>{"durationMs", &R::duration_ms},
      Member<R, Summary>{"summary", &R::summary},
      Member<R, std::vector<HotspotPreview>>{"topHotspots", &R::top_hotspots});
};

namespace {
constexpr size_t kPreviews = 3;

std::string entries_to_json(const std::vector<ScanEntry>& entries, bool indented) {
  json::Writer w(indented);
  write_json(w, entries);
  return w.take();
}
}  // namespace

// Trailing separators are skipped first, then the scan goes back to the separator before the name.
// For "C:\work\app\" end stops at 11 and begin at 8, which gives "app"; "/" comes back as "/".
std::string repo_name_of(std::string_view repo_path) {
  const auto is_separator = [](char c) { return c == '/' || c == '\\'; };
  size_t end = repo_path.size();
  while (end > 0 && is_separator(repo_path[end - 1])) --end;
  size_t begin = end;
  while (begin > 0 && !is_separator(repo_path[begin - 1])) --begin;
  // A path without any named folder (empty, or separators only) names itself.
  if (begin == end) return std::string(repo_path);
  return std::string(repo_path.substr(begin, end - begin));
}

ScanEntry make_scan_entry(const Report& report, std::string id, int64_t scanned_at,
                          bool code_only) {
  ScanEntry entry;
  entry.id = std::move(id);
  entry.repo_path = report.repo_path;
  entry.repo_name = repo_name_of(report.repo_path);
  entry.head_branch = report.head_branch;
  entry.scanned_at = scanned_at;
  entry.analyzed_commits = report.analyzed_commits;
  entry.code_only = code_only;
  entry.duration_ms = report.duration_ms;
  entry.summary = report.summary;
  // A report with fewer than three files gives as many previews as it has, and one without files
  // gives none. The first files are taken as they stand, so the report must already be in ranked
  // order.
  const size_t previews = std::min(kPreviews, report.files.size());
  for (size_t i = 0; i < previews; ++i) {
    const FileMetrics& f = report.files[i];
    entry.top_hotspots.push_back(HotspotPreview{f.path, f.severity, f.risk_score});
  }
  return entry;
}

std::string scan_entry_to_json(const ScanEntry& entry) { return record_to_json(entry); }

std::string scan_entries_to_json(const std::vector<ScanEntry>& entries) {
  return entries_to_json(entries, false);
}

std::string scan_entries_to_pretty_json(const std::vector<ScanEntry>& entries) {
  return entries_to_json(entries, true);
}

json::Value scan_entry_to_value(const ScanEntry& entry) { return to_value(entry); }

Result<std::vector<ScanEntry>, json::Error> scan_entries_from_json(std::string_view text) {
  return json::from_text<std::vector<ScanEntry>>(
      text, [](json::Deserializer& d, std::vector<ScanEntry>& v) { return read_json(d, v); });
}

std::vector<ScanEntry> readable_scan_entries(std::string_view text) {
  // The usual case: an index without faults is read in one pass. The error is dropped here, since
  // the entries are then tried one at a time.
  if (auto whole = scan_entries_from_json(text)) return std::move(whole).value();
  std::vector<ScanEntry> entries;
  for (std::string_view element :
       json::array_element_texts(text).value_or(std::vector<std::string_view>{})) {
    // Each element is parsed from its own text with a new reader, so a fault in one cannot spoil
    // the next: of three entries with a faulty second, the first and third are returned.
    auto entry = json::from_text<ScanEntry>(
        element, [](json::Deserializer& d, ScanEntry& e) { return read_json(d, e); });
    if (entry) entries.push_back(std::move(entry).value());
  }
  return entries;
}

}  // namespace quarn::report
