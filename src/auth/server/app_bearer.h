#pragma once
// The app API's caller: the user of the live session named by the bearer token, or the answer
// instead: 401 without a usable Authorization header or a live session, 503 with Retry-After
// when the lookup failed (the database did not answer: the desktop program must not take its
// user for signed out).
#include <string>

#include "auth/core/sessions.h"
#include "auth/server/request_context.h"

namespace quarn::server {

inline http::Response session_unchecked() {
  return http::come_back_later(
      http::plain_text(503, "the session could not be checked just now; please try again"));
}

inline Result<records::UserProfile, http::Response> bearer_user(auth::AuthState& state,
                                                                const http::Headers& headers) {
  std::optional<std::string> token = bearer_token(headers);
  if (!token) return err(http::status_only(401));
  auto user = auth::find_session_user(state, *token);
  if (!user) return err(session_unchecked());
  if (!*user) return err(http::status_only(401));
  return std::move(**user);
}

}  // namespace quarn::server
