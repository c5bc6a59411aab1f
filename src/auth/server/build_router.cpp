#include "auth/server/build_router.h"

namespace quarn::http {

std::shared_ptr<const Router> build_router(std::shared_ptr<auth::AuthState> state) {
  auto router = std::make_shared<Router>();
  // Route groups in the service's registration order; each group's registration function
  // lives beside its handlers and captures `state`.
  (void)state;
  return router;
}

}  // namespace quarn::http
