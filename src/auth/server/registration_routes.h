#pragma once
// Registers registration, password reset and address confirmation on the router: POST
// /register, GET and POST /forgot, GET and POST /reset, GET /verify and POST /account/verify.
#include <memory>

#include "auth/core/auth_state.h"
#include "auth/server/router.h"

namespace quarn::server {

void register_registration_routes(Router& router, std::shared_ptr<auth::AuthState> state);

}  // namespace quarn::server
