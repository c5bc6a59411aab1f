#pragma once
// Who is asking: the helpers every handler uses. None of them fails: each malformed or absent
// input gives none or the next fallback.
#include <optional>
#include <string>

#include "auth/core/auth_state.h"
#include "auth/records/app_records.h"
#include "auth/server/http/headers.h"

namespace quarn::http {

// The token of an "Authorization: Bearer <token>" header (exactly that spelling), trimmed.
// It may be empty; an empty token matches no session.
std::optional<std::string> bearer_token(const Headers& headers);

// The user of the session cookie, or none (also when the lookup fails). The session is not
// renewed.
std::optional<auth::UserProfile> current_user(auth::AuthState& state, const Headers& headers);

}  // namespace quarn::http
