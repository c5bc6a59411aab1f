/*
 * Takes in a desktop program's scans and lists the keys of those already held. Both handlers first
 * turn the bearer token into a user, and the database calls use that user's id, not anything from
 * the body. An upload then goes through decoding, the width check and storing in that order, and
 * the first step that fails decides the answer.
 */
#include "auth/server/app_scans.h"

#include "auth/db/scan_store.h"
#include "auth/db/text_columns.h"
#include "auth/records/app_records_json.h"
#include "auth/server/app_bearer.h"
#include "auth/server/extract.h"

namespace quarn::server {

std::optional<http::Response> refuse_overlong_upload(const records::UploadScan& scan) {
  const struct {
    std::string_view field;
    const db::TextColumn& column;
    const std::string& value;
  } texts[] = {
      {"id", db::kScanKey, scan.id},
      {"repoName", db::kScanRepoName, scan.repo_name},
      {"repoPath", db::kScanRepoPath, scan.repo_path},
      {"headBranch", db::kScanHeadBranch, scan.head_branch},
  };
  // The table's order decides which field is named: with repoName and headBranch both too long,
  // the message speaks of repoName only.
  for (const auto& t : texts) {
    if (!db::fits(t.column, t.value)) {
      std::string message = "`";
      message += t.field;
      message += "` is longer than ";
      message += std::to_string(t.column.width);
      message += " characters";
      return json_record_refusal(message);
    }
  }
  return std::nullopt;
}

http::Response app_scans_upload(auth::AuthState& state, const http::Headers& headers,
                                std::string_view body) {
  // Decoding megabytes is the costly part: nobody without a session gets that far.
  auto user = bearer_user(state, headers);
  if (!user) return std::move(user).error();
  records::UploadScan scan;
  auto read = read_json_body(
      body, [&](json::Deserializer& d) { return records::read_upload_scan(d, scan); });
  if (!read) return std::move(read).error();
  // Checked before storing, so the client learns which field is too long; a failed store below
  // answers with a bare 500.
  if (auto refusal = refuse_overlong_upload(scan)) return std::move(*refusal);
  if (!db::store_scan(*state.pool, user->id, scan, state.now())) return http::status_only(500);
  return http::status_only(200);
}

http::Response app_scan_keys(auth::AuthState& state, const http::Headers& headers) {
  auto user = bearer_user(state, headers);
  if (!user) return std::move(user).error();
  return http::json_text(records::to_json(db::list_scan_keys(*state.pool, user->id)));
}

}  // namespace quarn::server
