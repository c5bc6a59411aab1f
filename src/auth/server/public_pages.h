#pragma once
// The pages anyone may open: the landing page, the three legal pages, the downloads and the
// update feed. None of them writes anything or fails; downloads and the feed read their files
// afresh for every request.
#include <string_view>

#include "auth/core/auth_state.h"
#include "auth/server/http/headers.h"
#include "auth/server/http/request.h"
#include "auth/server/http/response.h"

namespace quarn::server {

// GET /: English for everyone; a signed-in visitor sees their name in place of "Sign in".
http::Response landing_page(auth::AuthState& state, const http::Headers& headers);

// GET /imprint, /privacy, /terms: in the language of the quarn_lang cookie.
http::Response imprint_page(const auth::AuthState& state, const http::Headers& headers);
http::Response privacy_page(const auth::AuthState& state, const http::Headers& headers);
http::Response terms_page(const auth::AuthState& state, const http::Headers& headers);

// GET /download and GET /releases/:file
http::Response download_installer();
http::Response release_file(std::string_view file);

// GET /updates/:target/:current: 200 with the offer, else 204 with an empty body.
http::Response update_check(const http::Request& request, std::string_view target,
                            std::string_view current);

}  // namespace quarn::server
