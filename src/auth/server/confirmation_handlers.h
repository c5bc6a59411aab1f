#pragma once
// Address confirmation: GET /verify spends a link from the confirmation mail; POST
// /account/verify lets a signed-in user ask for a new one. Every page is English.
#include <optional>
#include <string_view>

#include "auth/core/auth_state.h"
#include "auth/records/form_records.h"
#include "auth/server/http/headers.h"
#include "auth/server/http/request.h"
#include "auth/server/http/response.h"

namespace quarn::server {

// No session needed. An absent or empty token is refused without asking the database.
http::Response verify_email(auth::AuthState& state, const records::TokenQuery& query);
// Reads no body. Signed out: 303 to /login. Counts an attempt only when mail is set up.
http::Response resend_verification(auth::AuthState& state, const http::Request& request);

}  // namespace quarn::server
