#include "auth/server/build_router.h"

#include "auth/server/app_routes.h"
#include "auth/server/dashboard_routes.h"
#include "auth/server/login_routes.h"

namespace quarn::http {

std::shared_ptr<const Router> build_router(std::shared_ptr<auth::AuthState> state) {
  auto router = std::make_shared<Router>();
  // Route groups in the service's registration order; each group's registration function
  // lives beside its handlers and captures `state`.
  register_sign_in_routes(*router, state);
  register_dashboard_routes(*router, state);
  register_app_routes(*router, state);
  return router;
}

}  // namespace quarn::http
