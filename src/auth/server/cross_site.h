#pragma once
// Forms that change something are taken only from this site's own pages. A page of another site
// can make a visitor's browser post a form here, cookies and all; browsers say where a form
// comes from (Origin, else Referer, and Sec-Fetch-Site), and such a form is refused before its
// body is read. A request that carries none of these headers (no browser sent it) is judged as
// any other.
#include <optional>
#include <string>
#include <string_view>

#include "auth/server/http/headers.h"
#include "auth/server/http/response.h"

namespace quarn::server {

// "scheme://host[:port]" of an absolute http or https URL: scheme and host lower-cased, the
// scheme's default port left out; none for anything else (also "null").
std::optional<std::string> url_origin(std::string_view url);

// 403 with one plain sentence when Sec-Fetch-Site says "cross-site", or when Origin (or, without
// it, Referer) names another origin than `site_origin`.
std::optional<http::Response> refuse_cross_site_form(std::string_view site_origin,
                                                     const http::Headers& headers);

}  // namespace quarn::server
