#include "auth/server/app_scans.h"

#include "auth/db/scan_store.h"
#include "auth/db/text_columns.h"
#include "auth/records/app_records_json.h"
#include "auth/server/app_bearer.h"
#include "auth/server/extract.h"

namespace quarn::http {

std::optional<Response> refuse_overlong_upload(const auth::UploadScan& scan) {
  const struct {
    std::string_view field;
    const auth::TextColumn& column;
    const std::string& value;
  } texts[] = {
      {"id", auth::kScanKey, scan.id},
      {"repoName", auth::kScanRepoName, scan.repo_name},
      {"repoPath", auth::kScanRepoPath, scan.repo_path},
      {"headBranch", auth::kScanHeadBranch, scan.head_branch},
  };
  for (const auto& t : texts) {
    if (!auth::fits(t.column, t.value)) {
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

Response app_scans_upload(auth::AuthState& state, const Headers& headers, std::string_view body) {
  // Decoding megabytes is the costly part: nobody without a session gets that far.
  auto user = bearer_user(state, headers);
  if (!user) return std::move(user).error();
  auth::UploadScan scan;
  auto read =
      read_json_body(body, [&](json::Deserializer& d) { return auth::read_upload_scan(d, scan); });
  if (!read) return std::move(read).error();
  if (auto refusal = refuse_overlong_upload(scan)) return std::move(*refusal);
  if (!auth::store_scan(*state.pool, user->id, scan, state.now())) return status_only(500);
  return status_only(200);
}

Response app_scan_keys(auth::AuthState& state, const Headers& headers) {
  auto user = bearer_user(state, headers);
  if (!user) return std::move(user).error();
  return json_text(auth::to_json(auth::list_scan_keys(*state.pool, user->id)));
}

}  // namespace quarn::http
