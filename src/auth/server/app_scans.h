#pragma once
// The app API's scan routes: the desktop program uploads each scan, and asks which scans the
// service already holds for the signed-in user. Both authenticate with the bearer token.
#include <optional>

#include "auth/core/auth_state.h"
#include "auth/records/scan_upload.h"
#include "auth/server/http/headers.h"
#include "auth/server/http/response.h"

namespace quarn::http {

// The 422 for an upload whose texts do not fit their columns (the first such field is named),
// or none. Judged with the body's other faults, before the token is looked at.
std::optional<Response> refuse_overlong_upload(const auth::UploadScan& scan);

// POST /app/scans (the body already read and judged): 200 stored or updated, 401 without a live
// session, 500 when storing fails. The failure's text is neither sent nor printed.
Response app_scans_upload(auth::AuthState& state, const Headers& headers,
                          const auth::UploadScan& scan);
// GET /app/scans/keys: the user's scan keys as a JSON array (empty also when listing fails),
// or 401.
Response app_scan_keys(auth::AuthState& state, const Headers& headers);

}  // namespace quarn::http
