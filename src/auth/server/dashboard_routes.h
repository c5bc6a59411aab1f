#pragma once
// Registers the signed-in website's pages: the dashboard, the scan list, a scan and a file.
#include <memory>

#include "auth/core/auth_state.h"
#include "auth/server/router.h"

namespace quarn::server {

void register_dashboard_routes(Router& router, std::shared_ptr<auth::AuthState> state);

}  // namespace quarn::server
