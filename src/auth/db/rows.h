#pragma once
// The records read from the account tables, each decoded by column name.
#include <cstdint>
#include <optional>
#include <string>

#include "auth/db/error.h"
#include "auth/db/row.h"
#include "common/result.h"

namespace quarn::db {

// An account as sign-in and sessions need it.
struct UserRow {
  uint64_t id = 0;
  std::string email;  // as the account was created
  std::string display_name;
  std::string provider;  // "local" or "google"
  std::optional<std::string> avatar_url;
  std::optional<std::string> password_hash;  // none for an account without a password

  bool operator==(const UserRow&) const = default;
};

// An account with its times, for the export.
struct AccountRow {
  uint64_t id = 0;
  std::string email;
  std::string display_name;
  std::string provider;
  std::optional<std::string> avatar_url;
  int64_t created_at = 0;
  std::optional<int64_t> last_login_at;
  std::optional<int64_t> email_verified_at;
};

// One line of a user's scan list.
struct ScanSummaryRow {
  std::string scan_key;
  std::string repo_name;
  std::string head_branch;
  int64_t scanned_at = 0;
  uint32_t analyzed_commits = 0;
  bool code_only = false;
  uint32_t critical = 0;
  uint32_t high = 0;
  uint32_t medium = 0;
  uint32_t low = 0;
  uint32_t tracked_files = 0;

  bool operator==(const ScanSummaryRow&) const = default;
};

// One stored scan with its report text.
struct ScanRow {
  std::string scan_key;
  std::string repo_name;
  std::string repo_path;
  std::string head_branch;
  int64_t scanned_at = 0;
  uint32_t analyzed_commits = 0;
  bool code_only = false;
  uint64_t duration_ms = 0;
  std::string report_json;
};

// Each reads its fields in declaration order; the first field that cannot be read (missing
// column, NULL in a required field, wrong type or sign, value too wide) is the error.
Result<UserRow, db::Error> decode_user_row(const db::Row& row);
Result<AccountRow, db::Error> decode_account_row(const db::Row& row);
Result<ScanSummaryRow, db::Error> decode_scan_summary_row(const db::Row& row);
Result<ScanRow, db::Error> decode_scan_row(const db::Row& row);
// The same, taking the report text out of the row instead of copying it.
Result<ScanRow, db::Error> decode_scan_row(db::Row&& row);

}  // namespace quarn::db
