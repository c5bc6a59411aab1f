#include "auth/server/app_routes.h"

#include "auth/server/app_bearer.h"
#include "auth/server/app_scans.h"
#include "auth/server/app_session.h"
#include "auth/server/extract.h"

namespace quarn::server {

namespace {

// Every answer of these routes depends on a session or carries a token or a sign-in state: no
// cache may keep one (a kept 204 of the poll would even stall a sign-in).
Handler personal(Handler handler) {
  return [handler = std::move(handler)](http::Request& r) { return http::not_stored(handler(r)); };
}

}  // namespace

void register_app_routes(Router& router, std::shared_ptr<auth::AuthState> state) {
  // Status and poll only read the configuration and the in-memory hand-off map, and the poll
  // comes every 1.2 s from each waiting desktop program: they run on the I/O thread.
  router.get(
      "/app/status", [state](http::Request&) { return app_status(*state); }, Work::quick);
  // Memory only: a fresh random state recorded in the hand-off map.
  router.post("/app/session/begin",
              personal([state](http::Request& r) { return app_session_begin(*state, r.client); }),
              BodyKind::none, kDefaultBodyLimit, Work::quick);
  router.get("/app/session/poll", personal([state](http::Request& r) {
               auto query = query_record<records::LoginQuery>(r);
               if (!query) return std::move(query).error();
               return app_session_poll(*state, *query);
             }),
             Work::quick);
  router.get("/app/session/me",
             personal([state](http::Request& r) { return app_session_me(*state, r.headers); }));
  router.post("/app/session/logout", personal([state](http::Request& r) {
                return app_session_logout(*state, r.headers);
              }));
  router.post("/app/scans", personal([state](http::Request& r) {
                // Decoding 8 MiB takes milliseconds of processor time: a pool of its own.
                return app_scans_upload(*state, r.headers, r.body);
              }),
              BodyKind::json, kScanUploadLimit, Work::bulk);
  // Nobody without a live session gets a byte of an upload's body taken: its 401 is decided
  // from the head (after the body's type and length). The handler looks the session up again,
  // since it may end while the body arrives.
  // The upload and its body are charged to the account from here on.
  router.admit(http::Method::post, "/app/scans",
               [state](http::Request& r) -> std::optional<http::Response> {
                 auto user = bearer_user(*state, r.headers);
                 if (!user) return http::not_stored(std::move(user).error());
                 r.charged_to = http::account_party(user->id);
                 return std::nullopt;
               });
  router.get("/app/scans/keys",
             personal([state](http::Request& r) { return app_scan_keys(*state, r.headers); }));
}

}  // namespace quarn::server
