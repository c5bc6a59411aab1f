#include "auth/server/build_router.h"

#include "auth/server/account_routes.h"
#include "auth/server/app_routes.h"
#include "auth/server/cross_site.h"
#include "auth/server/dashboard_routes.h"
#include "auth/server/login_routes.h"
#include "auth/server/public_routes.h"
#include "auth/server/registration_routes.h"

namespace quarn::server {

namespace {

// The peers the service believes: auth.json's trustedProxies when given (entries that are no
// address or network are left out: quarn-server refuses them at start); otherwise, when the
// public URL's host is not a loopback name, any loopback or private peer; else none.
ClientKeying client_keying(const auth::AuthState& state) {
  ClientKeying keying;
  keying.trust_cf_connecting_ip = state.config.trust_cf_connecting_ip;
  if (state.config.trusted_proxies) {
    for (const std::string& text : *state.config.trusted_proxies) {
      if (std::optional<http::IpNetwork> network = http::IpNetwork::parse(text)) {
        keying.proxies.push_back(*network);
      }
    }
  } else if (state.trust_forwarded) {
    keying.proxies = loopback_and_private_networks();
  }
  return keying;
}

}  // namespace

std::shared_ptr<const Router> build_router(std::shared_ptr<auth::AuthState> state) {
  auto router = std::make_shared<Router>();
  // Route groups in the service's registration order; each group's registration function
  // lives beside its handlers and captures `state`.
  register_landing_route(*router, state);
  register_sign_in_routes(*router, state);
  register_registration_routes(*router, state);
  register_legal_routes(*router, state);
  register_account_routes(*router, state);
  register_release_routes(*router);
  register_dashboard_routes(*router, state);
  register_google_routes(*router, state);
  register_app_routes(*router, state);
  // A form that changes something is taken only from this site's own pages (the session cookie
  // goes along with any site's form). The app API is no browser's: it carries bearer tokens.
  const std::string site = url_origin(state->config.public_url).value_or("");
  router->check_posts(
      [site](const http::Request& r) { return refuse_cross_site_form(site, r.headers); }, "/app/");
  // What clients share (the body budget, connection slots) is shared out by the limiter's key.
  router->key_clients(client_keying(*state));
  return router;
}

}  // namespace quarn::server
