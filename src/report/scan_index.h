#pragma once
// The short record of one stored scan, as the scan history index and the upload carry it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "json/error.h"
#include "json/value.h"
#include "report/analysis_records.h"

namespace quarn::report {

struct HotspotPreview {
  std::string path;
  Severity severity = Severity::low;
  double risk_score = 0.0;

  bool operator==(const HotspotPreview&) const = default;
};

struct ScanEntry {
  std::string id;  // decimal milliseconds since the Unix epoch; also names the scan file
  std::string repo_path;
  std::string repo_name;
  std::string head_branch;
  int64_t scanned_at = 0;
  uint32_t analyzed_commits = 0;
  bool code_only = true;
  uint64_t duration_ms = 0;
  Summary summary;
  std::vector<HotspotPreview> top_hotspots;  // the report's first three files

  bool operator==(const ScanEntry&) const = default;
};

// The last non-empty component of a path whose components are separated by '/' or '\'.
std::string repo_name_of(std::string_view repo_path);

// The entry describing `report`, saved under `id` at `scanned_at` (Unix seconds).
ScanEntry make_scan_entry(const Report& report, std::string id, int64_t scanned_at, bool code_only);

std::string scan_entry_to_json(const ScanEntry& entry);
// The list reply: "[" entries "," ... "]".
std::string scan_entries_to_json(const std::vector<ScanEntry>& entries);
// The index file: two spaces per level, no line break at the end, "[]" when empty.
std::string scan_entries_to_pretty_json(const std::vector<ScanEntry>& entries);
json::Value scan_entry_to_value(const ScanEntry& entry);

// Reads the index file; the first faulty entry fails the whole list.
Result<std::vector<ScanEntry>, json::Error> scan_entries_from_json(std::string_view text);
// Reads the index file entry by entry: an entry that does not read is left out and the others
// keep their order. Empty when the text is not a JSON array.
std::vector<ScanEntry> readable_scan_entries(std::string_view text);

}  // namespace quarn::report
