#include "auth/server/app_scans.h"

#include "auth/db/scan_store.h"
#include "auth/records/app_records_json.h"
#include "auth/server/app_bearer.h"

namespace quarn::http {

Response app_scans_upload(auth::AuthState& state, const Headers& headers,
                          const auth::UploadScan& scan) {
  std::optional<auth::UserProfile> user = bearer_user(state, headers);
  if (!user) return status_only(401);
  if (!auth::store_scan(*state.pool, user->id, scan, state.now())) return status_only(500);
  return status_only(200);
}

Response app_scan_keys(auth::AuthState& state, const Headers& headers) {
  std::optional<auth::UserProfile> user = bearer_user(state, headers);
  if (!user) return status_only(401);
  return json_text(auth::to_json(auth::list_scan_keys(*state.pool, user->id)));
}

}  // namespace quarn::http
