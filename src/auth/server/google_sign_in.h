#pragma once
// Google sign-in on the website: GET /auth/google sends the browser to Google, and GET
// /auth/google/callback turns Google's answer into a session like every other sign-in. The
// callback is bound to the browser that started it by a short-lived random nonce, kept in an
// HttpOnly cookie and carried inside the OAuth `state` together with the desktop program's
// app sign-in state. Every failure is an English message page.
#include <optional>
#include <string_view>

#include "auth/core/auth_state.h"
#include "auth/records/form_records.h"
#include "auth/server/http/headers.h"
#include "auth/server/http/request.h"
#include "auth/server/http/response.h"

namespace quarn::server {

inline constexpr const char* kGoogleNonceCookie = "quarn_oauth";
inline constexpr int kGoogleNonceSeconds = 600;

// GET /auth/google: a redirect to Google's authorization endpoint with a fresh nonce cookie.
http::Response google_start(auth::AuthState& state, const records::LoginQuery& query);

// GET /auth/google/callback
http::Response google_callback(auth::AuthState& state, const http::Request& request,
                               const records::GoogleCallback& query);

}  // namespace quarn::server
