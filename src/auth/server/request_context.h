#pragma once
// Who is asking: the helpers every handler uses. Each malformed or absent input gives none or the
// next fallback; only a session lookup can fail, and a failed one never passes for "signed out".
#include <optional>
#include <string>

#include "auth/core/auth_error.h"
#include "auth/core/auth_state.h"
#include "auth/records/app_records.h"
#include "auth/server/http/headers.h"
#include "auth/server/http/response.h"
#include "common/result.h"

namespace quarn::server {

// The token of an "Authorization: Bearer <token>" header (exactly that spelling), trimmed.
// It may be empty; an empty token matches no session.
std::optional<std::string> bearer_token(const http::Headers& headers);

// The user of the session cookie, or none without a live session. An error when the lookup
// failed (the database did not answer): the visitor may well be signed in. The session is not
// renewed.
Result<std::optional<records::UserProfile>, auth::AuthError> current_user(
    auth::AuthState& state, const http::Headers& headers);

// The user of a page that needs one, or the answer instead: 303 to /login without a live
// session, the busy page (service_busy) when the lookup failed.
Result<records::UserProfile, http::Response> signed_in_user(auth::AuthState& state,
                                                            const http::Headers& headers);

// 503 with Retry-After and the busy page in the visitor's language; no cache keeps it.
http::Response service_busy(const http::Headers& headers);

}  // namespace quarn::server
