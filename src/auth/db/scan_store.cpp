#include "auth/db/scan_store.h"

#include "auth/db/row.h"
#include "json/compact_sorted.h"
#include "json/indent.h"

namespace quarn::db {

Result<void, db::Error> store_scan(db::Pool& pool, uint64_t user_id,
                                   const records::UploadScan& scan, int64_t now) {
  // The report is bound as it is (megabytes: no copy, no character-set pass on the way in).
  std::string rewritten;
  const std::string_view report_json = scan.report.stored_text(rewritten);
  // Its size laid out, measured now, so that an export knows its length before its first byte;
  // a text the export would write in another form is measured by the export itself.
  std::optional<json::LayoutSize> layout;
  if (json::is_compact_sorted(report_json)) layout = json::layout_size(report_json);
  const records::UploadSummary& s = scan.summary;
  const db::Lane lane =
      report_json.size() <= kSmallReport ? db::Lane::small_reports : db::Lane::heavy;
  auto stored = pool.execute(
      "INSERT INTO scans (user_id, scan_key, repo_name, repo_path, head_branch, scanned_at, "
      "analyzed_commits, code_only, duration_ms, critical, high, medium, low, tracked_files, "
      "report_json, created_at, report_layout_bytes, report_layout_lines) VALUES "
      "(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?) ON DUPLICATE KEY "
      "UPDATE repo_name=VALUES(repo_name), repo_path=VALUES(repo_path), "
      "head_branch=VALUES(head_branch), scanned_at=VALUES(scanned_at), "
      "analyzed_commits=VALUES(analyzed_commits), code_only=VALUES(code_only), "
      "duration_ms=VALUES(duration_ms), critical=VALUES(critical), high=VALUES(high), "
      "medium=VALUES(medium), low=VALUES(low), tracked_files=VALUES(tracked_files), "
      "report_json=VALUES(report_json), report_layout_bytes=VALUES(report_layout_bytes), "
      "report_layout_lines=VALUES(report_layout_lines)",
      {user_id, scan.id, scan.repo_name, scan.repo_path, scan.head_branch, scan.scanned_at,
       scan.analyzed_commits, uint64_t{scan.code_only ? 1u : 0u}, scan.duration_ms, s.critical,
       s.high, s.medium, s.low, s.tracked_files, db::Bytes{report_json}, now,
       layout ? db::Param(layout->bytes) : db::Param(nullptr),
       layout ? db::Param(layout->lines) : db::Param(nullptr)},
      lane, db::account_party(user_id));
  if (!stored) return err(std::move(stored).error());
  return {};
}

std::vector<std::string> list_scan_keys(db::Pool& pool, uint64_t user_id) {
  auto found = pool.execute("SELECT scan_key FROM scans WHERE user_id = ?", {user_id});
  if (!found) return {};
  std::vector<std::string> keys;
  keys.reserve(found->rows.size());
  for (const db::Row& row : found->rows) {
    auto key = row.text("scan_key");
    if (!key) return {};
    keys.push_back(std::move(*key));
  }
  return keys;
}

std::vector<ScanSummaryRow> list_user_scans(db::Pool& pool, uint64_t user_id) {
  auto found = pool.execute(
      "SELECT scan_key, repo_name, head_branch, scanned_at, analyzed_commits, code_only, "
      "critical, high, medium, low, tracked_files FROM scans WHERE user_id = ? "
      "ORDER BY scanned_at DESC, id DESC",
      {user_id});
  if (!found) return {};
  std::vector<ScanSummaryRow> scans;
  scans.reserve(found->rows.size());
  for (const db::Row& row : found->rows) {
    auto scan = decode_scan_summary_row(row);
    if (!scan) return {};
    scans.push_back(std::move(*scan));
  }
  return scans;
}

std::optional<ScanRow> find_user_scan(db::Pool& pool, uint64_t user_id, std::string_view scan_key) {
  static constexpr std::string_view kRead =
      "SELECT scan_key, repo_name, repo_path, head_branch, scanned_at, analyzed_commits, "
      "code_only, duration_ms, report_json FROM scans WHERE user_id = ? AND scan_key = ?";
  const std::string party = db::account_party(user_id);
  std::optional<db::QueryResult> found;
  {
    // The size and, when small, the report on the small reports' connection: a small report waits
    // for one turn of that lane only, never for a large one. A size unknown (a report stored before
    // sizes were kept) counts as large. The read repeats the bound, so that a scan replaced by a
    // large report in between is not moved on this lane: it is not found here and is read on the
    // heavy one.
    auto lease = pool.acquire(db::Lane::small_reports, party);
    if (!lease) return std::nullopt;
    auto size = (*lease)->execute(
        "SELECT CAST(report_layout_bytes AS SIGNED) AS layout_bytes FROM scans "
        "WHERE user_id = ? AND scan_key = ?",
        {user_id, scan_key});
    if (!size || size->rows.empty()) return std::nullopt;
    db::RowReader size_reader(size->rows.front());
    const std::optional<int64_t> layout_bytes = size_reader.optional_i64("layout_bytes");
    if (size_reader.failed()) return std::nullopt;
    if (layout_bytes && *layout_bytes >= 0 &&
        static_cast<uint64_t>(*layout_bytes) <= kSmallReport) {
      auto small = (*lease)->execute(std::string(kRead) + " AND report_layout_bytes <= ?",
                                     {user_id, scan_key, kSmallReport});
      if (!small) return std::nullopt;
      if (!small->rows.empty()) found = std::move(*small);
    }
  }
  if (!found) {
    auto large = pool.execute(kRead, {user_id, scan_key}, db::Lane::heavy, party);
    if (!large || large->rows.empty()) return std::nullopt;
    found = std::move(*large);
  }
  auto scan = decode_scan_row(std::move(found->rows.front()));
  if (!scan) return std::nullopt;
  return std::move(*scan);
}

}  // namespace quarn::db
