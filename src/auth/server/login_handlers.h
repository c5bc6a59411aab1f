#pragma once
// The website's password sign-in, the hand-off of a website session to a waiting desktop
// program, and sign-out. Every answer is an English page or a redirect; failures are pages.
#include <optional>
#include <string_view>

#include "auth/core/auth_state.h"
#include "auth/db/rows.h"
#include "auth/pages/cookies.h"
#include "auth/records/form_records.h"
#include "auth/server/http/headers.h"
#include "auth/server/http/response.h"

namespace quarn::server {

// The text of every page that answers an app sign-in state no longer waiting.
inline constexpr std::string_view kLoginLinkExpired =
    "This login link has expired. Start again from the app by pressing Sign in.";
// The text of every page that answers a request the attempt limiter refused.
inline constexpr std::string_view kTooManyAttempts =
    "Too many attempts. Please wait a few minutes and try again.";

// A non-empty app sign-in state that no longer waits (the empty state means none waits).
bool app_state_lapsed(auth::AuthState& state, std::string_view app_state);
// A page that carries a desktop sign-in's state in its forms: not stored when there is one.
http::Response carrying_app_state(http::Response page, std::string_view app_state);

// The common end of every website sign-in (password, registration, Google): issues a session
// and sets its cookie; when `app_state` is still pending, asks the visitor (in `lang`) to confirm
// that the desktop program may have a session of the account (POST /login/approve gives it one),
// since whoever began the state may have sent its link to someone else; otherwise redirects to
// the dashboard. A session that cannot be issued answers the sign-in page with the reason and no
// cookie.
http::Response finish_sign_in(auth::AuthState& state, db::UserRow user, std::string_view app_state,
                              pages::Lang lang);

// GET /login
http::Response login_page(auth::AuthState& state, const http::Headers& headers,
                          const records::LoginQuery& query);
// POST /login: counts against the client's attempt allowance before the password is checked.
http::Response login_submit(auth::AuthState& state, const http::Headers& headers,
                            std::string_view client, const records::LoginForm& form);
// POST /login/approve: a signed-in visitor gives the desktop program a session of its own.
http::Response login_approve(auth::AuthState& state, const http::Headers& headers,
                             const records::ApproveForm& form);
// POST /logout: ends the cookie's session, then 303 to "/" clearing the cookie; the busy page (503,
// Retry-After) when the database did not answer, the cookie kept.
http::Response logout(auth::AuthState& state, const http::Headers& headers);

}  // namespace quarn::server
