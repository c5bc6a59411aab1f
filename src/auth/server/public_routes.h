#pragma once
// Registers the pages anyone may open: GET /, /imprint, /privacy, /terms, /download,
// /releases/:file and /updates/:target/:current.
#include <memory>

#include "auth/core/auth_state.h"
#include "auth/server/router.h"

namespace quarn::server {

// True when the request carries no session cookie: its pages need no database lookup.
bool without_session(const http::Request& request);

void register_landing_route(Router& router, std::shared_ptr<auth::AuthState> state);
void register_legal_routes(Router& router, std::shared_ptr<auth::AuthState> state);
void register_release_routes(Router& router);

}  // namespace quarn::server
