#pragma once
// Registers the website's sign-in and sign-out on the router: GET and POST /login,
// POST /login/approve and POST /logout.
#include <memory>

#include "auth/core/auth_state.h"
#include "auth/server/router.h"

namespace quarn::server {

void register_sign_in_routes(Router& router, std::shared_ptr<auth::AuthState> state);

}  // namespace quarn::server
