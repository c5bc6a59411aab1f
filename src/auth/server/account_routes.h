#pragma once
// Registers the account settings (GET /account/export, POST /account/delete, POST /account/name,
// POST /prefs/language) and Google sign-in (GET /auth/google and its callback).
#include <memory>

#include "auth/core/auth_state.h"
#include "auth/server/router.h"

namespace quarn::server {

void register_account_routes(Router& router, std::shared_ptr<auth::AuthState> state);
void register_google_routes(Router& router, std::shared_ptr<auth::AuthState> state);

}  // namespace quarn::server
