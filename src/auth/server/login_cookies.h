#pragma once
// The Set-Cookie values of the website session: set on every sign-in for the 30 days of the
// session row, cleared on sign-out. "; Secure" is added only when the service is public over
// https, so a plain-http local service still keeps its cookie.
#include <string>
#include <string_view>

#include "auth/server/http/headers.h"

namespace quarn::server {

http::Header session_cookie(std::string_view token, bool secure);
http::Header cleared_session_cookie(bool secure);

}  // namespace quarn::server
