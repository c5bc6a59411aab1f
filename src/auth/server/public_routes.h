#pragma once
// Registers the pages anyone may open: GET /, /imprint, /privacy, /terms, /download,
// /releases/:file and /updates/:target/:current.
#include <memory>

#include "auth/core/auth_state.h"
#include "auth/server/router.h"

namespace quarn::http {

void register_landing_route(Router& router, std::shared_ptr<auth::AuthState> state);
void register_legal_routes(Router& router, std::shared_ptr<auth::AuthState> state);
void register_release_routes(Router& router);

}  // namespace quarn::http
