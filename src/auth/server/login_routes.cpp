/*
 * Binds the sign-in paths to their handlers, with each lambda that needs a query or form reading
 * it into a record first and answering with the reader's error when that fails.
 */
#include "auth/server/login_routes.h"

#include "auth/server/extract.h"
#include "auth/server/login_handlers.h"
#include "auth/server/public_routes.h"

namespace quarn::server {

// Each lambda copies the shared_ptr, so the state lives at least as long as any of these routes;
// capturing a reference to the parameter would dangle once this function returns.
void register_sign_in_routes(Router& router, std::shared_ptr<auth::AuthState> state) {
  router.get("/login", [state](http::Request& r) {
    auto query = query_record<records::LoginQuery>(r);
    if (!query) return std::move(query).error();
    return login_page(*state, r.headers, *query);
  });
  // Without a session cookie the form needs only the in-memory hand-off map.
  router.quick_when("/login", without_session);
  router.post(
      "/login",
      [state](http::Request& r) {
        auto form = form_record<records::LoginForm>(r);
        if (!form) return std::move(form).error();
        return login_submit(*state, r.headers, r.client, *form);
      },
      BodyKind::form);
  router.post(
      "/login/approve",
      [state](http::Request& r) {
        auto form = form_record<records::ApproveForm>(r);
        if (!form) return std::move(form).error();
        return login_approve(*state, r.headers, *form);
      },
      BodyKind::form);
  router.post("/logout", [state](http::Request& r) { return logout(*state, r.headers); });
}

}  // namespace quarn::server
