#pragma once
// The app API's session routes: what the service offers, the browser sign-in hand-off to the
// desktop program, who is signed in, and sign-out. JSON records or bare statuses; no cookies.
#include <optional>
#include <string_view>

#include "auth/core/auth_state.h"
#include "auth/records/form_records.h"
#include "auth/server/http/headers.h"
#include "auth/server/http/response.h"

namespace quarn::server {

// GET /app/status: 200 {"googleEnabled":...}.
http::Response app_status(const auth::AuthState& state);
// POST /app/session/begin: a new pending sign-in state and the page to open for it. The client's
// key bounds how many states it and the networks it lies in keep pending; 503 with Retry-After
// when they hold all they may and no one holds more (PendingLogins).
http::Response app_session_begin(auth::AuthState& state, std::string_view client);
// GET /app/session/poll: 200 {token, profile} once the state was approved, else 204.
http::Response app_session_poll(auth::AuthState& state, const records::LoginQuery& query);
// GET /app/session/me: the bearer's profile, or 401.
http::Response app_session_me(auth::AuthState& state, const http::Headers& headers);
// POST /app/session/logout: ends the bearer's session: 200, also without a token or for one that
// names no session; 503 with Retry-After when the database did not answer (the session may
// still be live).
http::Response app_session_logout(auth::AuthState& state, const http::Headers& headers);

}  // namespace quarn::server
