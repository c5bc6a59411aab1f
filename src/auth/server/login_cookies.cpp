/*
 * Builds the session's Set-Cookie header, with one shared form for setting and clearing, because a
 * browser replaces a cookie only when name and path agree.
 */
#include "auth/server/login_cookies.h"

#include "auth/core/sessions.h"
#include "auth/pages/cookies.h"

namespace quarn::server {

namespace {

http::Header cookie(std::string_view value, int64_t max_age, bool secure) {
  std::string text = pages::kSessionCookie;
  text += '=';
  text += value;
  text += "; Path=/; Max-Age=";
  text += std::to_string(max_age);
  text += "; HttpOnly; SameSite=Lax";
  if (secure) text += "; Secure";
  return http::Header{"Set-Cookie", std::move(text)};
}

}  // namespace

http::Header session_cookie(std::string_view token, bool secure) {
  return cookie(token, auth::kSessionSeconds, secure);
}

// Max-Age=0 makes the browser drop the cookie at once; the empty value only fills its place.
http::Header cleared_session_cookie(bool secure) { return cookie({}, 0, secure); }

}  // namespace quarn::server
