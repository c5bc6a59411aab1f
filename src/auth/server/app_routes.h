#pragma once
// Registers the app API under /app/ on the router: status, the browser sign-in hand-off,
// profile, sign-out, scan upload (body limit 8 MiB) and the scan key list.
#include <memory>

#include "auth/core/auth_state.h"
#include "auth/server/router.h"

namespace quarn::server {

inline constexpr std::size_t kScanUploadLimit = 8 * 1024 * 1024;

void register_app_routes(Router& router, std::shared_ptr<auth::AuthState> state);

}  // namespace quarn::server
