/*
 * Builds plain records from result rows, reading each column by name through a RowReader. A
 * decoder fills its record first and asks the reader for a failure afterwards, so a record holding
 * the empty values of a failed read is not returned. The overload that takes over its row reads
 * the report text last and apart from the reader.
 */
#include "auth/db/rows.h"

namespace quarn::db {

// Braced initialisers run left to right, so the fields are read in declaration order and the
// reader stops at the first failure.

Result<UserRow, db::Error> decode_user_row(const db::Row& row) {
  db::RowReader r(row);
  UserRow out{r.u64("id"),
              r.text("email"),
              r.text("display_name"),
              r.text("provider"),
              r.optional_text("avatar_url"),
              r.optional_text("password_hash")};
  if (r.failed()) return err(r.error());
  return out;
}

Result<AccountRow, db::Error> decode_account_row(const db::Row& row) {
  db::RowReader r(row);
  AccountRow out{r.u64("id"),
                 r.text("email"),
                 r.text("display_name"),
                 r.text("provider"),
                 r.optional_text("avatar_url"),
                 r.i64("created_at"),
                 r.optional_i64("last_login_at"),
                 r.optional_i64("email_verified_at")};
  if (r.failed()) return err(r.error());
  return out;
}

Result<ScanSummaryRow, db::Error> decode_scan_summary_row(const db::Row& row) {
  db::RowReader r(row);
  // Values meet their fields by position alone: two neighbours of one type, such as critical and
  // high, could be swapped without a compile error.
  ScanSummaryRow out{
      r.text("scan_key"),        r.text("repo_name"), r.text("head_branch"), r.i64("scanned_at"),
      r.u32("analyzed_commits"), r.flag("code_only"), r.u32("critical"),     r.u32("high"),
      r.u32("medium"),           r.u32("low"),        r.u32("tracked_files")};
  if (r.failed()) return err(r.error());
  return out;
}

Result<ScanRow, db::Error> decode_scan_row(const db::Row& row) {
  db::RowReader r(row);
  ScanRow out{r.text("scan_key"),    r.text("repo_name"),  r.text("repo_path"),
              r.text("head_branch"), r.i64("scanned_at"),  r.u32("analyzed_commits"),
              r.flag("code_only"),   r.u64("duration_ms"), r.text("report_json")};
  if (r.failed()) return err(r.error());
  return out;
}

Result<ScanRow, db::Error> decode_scan_row(db::Row&& row) {
  ScanRow out;
  {
    db::RowReader r(row);
    // The report's place gets an empty text, since reading it through the reader would copy it.
    out = ScanRow{r.text("scan_key"),    r.text("repo_name"),  r.text("repo_path"),
                  r.text("head_branch"), r.i64("scanned_at"),  r.u32("analyzed_commits"),
                  r.flag("code_only"),   r.u64("duration_ms"), ""};
    // Checked before the report is touched, so a failure here leaves the report in the row.
    if (r.failed()) return err(r.error());
  }
  auto report = row.take_text("report_json");
  if (!report) return err(std::move(report).error());
  out.report_json = std::move(report).value();
  return out;
}

}  // namespace quarn::db
