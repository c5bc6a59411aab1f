#include "auth/core/account_export.h"

#include "json/read.h"

namespace quarn::auth {

namespace {

json::Value optional_value(const auto& v) {
  if (!v) return nullptr;
  return json::Value(*v);
}

std::optional<AccountRow> read_account(db::Pool& pool, uint64_t user_id) {
  auto result = pool.execute(
      "SELECT id, email, display_name, provider, avatar_url, created_at, last_login_at, "
      "email_verified_at FROM users WHERE id = ?",
      {user_id});
  if (!result || result->rows.empty()) return std::nullopt;
  auto row = decode_account_row(result->rows.front());
  if (!row) return std::nullopt;
  return std::move(row).value();
}

// Any failure, of the statement or of one row, gives no scans at all.
std::vector<ScanRow> read_scans(db::Pool& pool, uint64_t user_id) {
  auto result = pool.execute(
      "SELECT scan_key, repo_name, repo_path, head_branch, scanned_at, analyzed_commits, "
      "code_only, duration_ms, report_json FROM scans WHERE user_id = ? ORDER BY scanned_at DESC",
      {user_id});
  if (!result) return {};
  std::vector<ScanRow> scans;
  scans.reserve(result->rows.size());
  for (const db::Row& raw : result->rows) {
    auto row = decode_scan_row(raw);
    if (!row) return {};
    scans.push_back(std::move(row).value());
  }
  return scans;
}

json::Value account_object(const AccountRow& a) {
  json::Object o;
  o.set("avatarUrl", optional_value(a.avatar_url));
  o.set("createdAt", a.created_at);
  o.set("displayName", a.display_name);
  o.set("email", a.email);
  o.set("emailConfirmedAt", optional_value(a.email_verified_at));
  o.set("lastLoginAt", optional_value(a.last_login_at));
  o.set("signInMethod", a.provider);
  return o;
}

}  // namespace

json::Value export_scans(std::vector<ScanRow> rows) {
  json::Value::Array scans;
  scans.reserve(rows.size());
  for (ScanRow& row : rows) {
    auto report = json::parse(row.report_json);
    json::Object o;
    o.set("analyzedCommits", row.analyzed_commits);
    o.set("codeOnly", row.code_only);
    o.set("durationMs", row.duration_ms);
    o.set("headBranch", std::move(row.head_branch));
    o.set("id", std::move(row.scan_key));
    o.set("repoName", std::move(row.repo_name));
    o.set("repoPath", std::move(row.repo_path));
    o.set("report", report ? std::move(report).value() : json::Value(nullptr));
    o.set("scannedAt", row.scanned_at);
    scans.emplace_back(std::move(o));
  }
  return scans;
}

std::optional<json::Value> export_account(AuthState& state, uint64_t user_id) {
  std::optional<AccountRow> account = read_account(*state.pool, user_id);
  if (!account) return std::nullopt;
  json::Value scans = export_scans(read_scans(*state.pool, user_id));
  json::Object document;
  document.set("account", account_object(*account));
  // Taken once both reads are done.
  document.set("exportedAt", state.now());
  document.set("note", kExportNote);
  document.set("scans", std::move(scans));
  return json::Value(std::move(document));
}

}  // namespace quarn::auth
