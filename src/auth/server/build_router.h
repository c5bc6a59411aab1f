#pragma once
// The account service's router: all of its routes, each group registered by the file that holds
// its handlers, with the one shared state attached to every handler.
#include <memory>

#include "auth/core/auth_state.h"
#include "auth/server/router.h"

namespace quarn::server {

std::shared_ptr<const Router> build_router(std::shared_ptr<auth::AuthState> state);

}  // namespace quarn::server
