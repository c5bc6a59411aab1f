#pragma once
// The app API's scan routes: the desktop program uploads each scan, and asks which scans the
// service already holds for the signed-in user. Both authenticate with the bearer token.
#include <optional>
#include <string_view>

#include "auth/core/auth_state.h"
#include "auth/records/scan_upload.h"
#include "auth/server/http/headers.h"
#include "auth/server/http/response.h"

namespace quarn::server {

// The 422 for an upload whose texts do not fit their columns (the first such field is named),
// or none.
std::optional<http::Response> refuse_overlong_upload(const records::UploadScan& scan);

// POST /app/scans, with the body read (its type and length were judged from the head): 401
// without a live session, before anything of the body is decoded; then the body's refusals
// (400, 422), the texts' widths (422); 200 stored or updated, 500 when storing fails. The
// failure's text is neither sent nor printed.
http::Response app_scans_upload(auth::AuthState& state, const http::Headers& headers,
                                std::string_view body);
// GET /app/scans/keys: the user's scan keys as a JSON array (empty also when listing fails),
// or 401.
http::Response app_scan_keys(auth::AuthState& state, const http::Headers& headers);

}  // namespace quarn::server
