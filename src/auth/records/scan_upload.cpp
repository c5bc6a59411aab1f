/*
 * Reads an uploaded scan into typed fields but keeps its report as JSON text. Turning that text
 * into the sorted form is put off until stored_text is called, so an upload refused earlier never
 * pays for it.
 */
#include "auth/records/scan_upload.h"

#include <array>

#include "json/compact_sorted.h"

namespace quarn::records {

namespace {

constexpr std::array<json::FieldSpec, 5> kSummaryFields{{
    {"critical"},
    {"high"},
    {"medium"},
    {"low"},
    {"trackedFiles"},
}};

// Both this table and kSummaryFields are matched to their switch by position; a key inserted in
// the middle shifts the cases after it.
constexpr std::array<json::FieldSpec, 10> kScanFields{{
    {"id"},
    {"repoName"},
    {"repoPath"},
    {"headBranch"},
    {"scannedAt"},
    {"analyzedCommits"},
    {"codeOnly"},
    {"durationMs"},
    {"summary"},
    {"report"},
}};

bool read_summary(json::Deserializer& d, UploadSummary& s) {
  return d.read_struct({"UploadSummary", kSummaryFields}, [&s](json::Deserializer& f, size_t i) {
    switch (i) {
      case 0:
        return f.read_u32(s.critical);
      case 1:
        return f.read_u32(s.high);
      case 2:
        return f.read_u32(s.medium);
      case 3:
        return f.read_u32(s.low);
      default:
        return f.read_u32(s.tracked_files);
    }
  });
}

}  // namespace

// stored_form_ keeps its initial true here, so this text is later returned without a check.
UploadReport::UploadReport(const json::Value& value) : text_(json::to_json(value)) {}

bool UploadReport::read(json::Deserializer& d, UploadReport& out) {
  if (!d.read_value_text(out.text_)) return false;
  // Received text may have any spacing and key order, so stored_text has to examine it.
  out.stored_form_ = false;
  return true;
}

// The view points into this object or into `storage`, so both must outlive it unchanged. A
// received {"b":1, "a":2} comes back as {"a":2,"b":1} in `storage`; text already in that form
// leaves `storage` untouched.
std::string_view UploadReport::stored_text(std::string& storage) const {
  if (stored_form_ || json::is_compact_sorted(text_)) return text_;
  auto rewritten = json::to_compact_sorted(text_);
  // The text was checked when it was read, so it reads again; were it ever not to, storing it
  // as it stands loses nothing.
  if (!rewritten) return text_;
  storage = std::move(rewritten).value();
  return storage;
}

// Members are filled as their values are read, so after a false return the record may be partly
// filled.
bool read_upload_scan(json::Deserializer& d, UploadScan& u) {
  return d.read_struct({"UploadScan", kScanFields}, [&u](json::Deserializer& f, size_t i) {
    switch (i) {
      case 0:
        return f.read_string(u.id);
      case 1:
        return f.read_string(u.repo_name);
      case 2:
        return f.read_string(u.repo_path);
      case 3:
        return f.read_string(u.head_branch);
      case 4:
        return f.read_i64(u.scanned_at);
      case 5:
        return f.read_u32(u.analyzed_commits);
      case 6:
        return f.read_bool(u.code_only);
      case 7:
        return f.read_u64(u.duration_ms);
      case 8:
        return read_summary(f, u.summary);
      default:
        return UploadReport::read(f, u.report);
    }
  });
}

}  // namespace quarn::records
