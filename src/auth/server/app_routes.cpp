#include "auth/server/app_routes.h"

#include "auth/server/app_scans.h"
#include "auth/server/app_session.h"
#include "auth/server/extract.h"

namespace quarn::http {

void register_app_routes(Router& router, std::shared_ptr<auth::AuthState> state) {
  // Status and poll only read the configuration and the in-memory hand-off map, and the poll
  // comes every 1.2 s from each waiting desktop program: they run on the I/O thread.
  router.get(
      "/app/status", [state](Request&) { return app_status(*state); }, Work::quick);
  // Memory only: a fresh random state recorded in the hand-off map.
  router.post(
      "/app/session/begin",
      [state](Request& r) { return app_session_begin(*state, r.headers, r.peer); }, BodyKind::none,
      kDefaultBodyLimit, Work::quick);
  router.get(
      "/app/session/poll",
      [state](Request& r) {
        auto query = query_record<auth::LoginQuery>(r);
        if (!query) return std::move(query).error();
        return app_session_poll(*state, *query);
      },
      Work::quick);
  router.get("/app/session/me", [state](Request& r) { return app_session_me(*state, r.headers); });
  router.post("/app/session/logout",
              [state](Request& r) { return app_session_logout(*state, r.headers); });
  router.post(
      "/app/scans",
      [state](Request& r) {
        // Decoding 8 MiB takes milliseconds of processor time: a pool of its own.
        return app_scans_upload(*state, r.headers, r.body);
      },
      BodyKind::json, kScanUploadLimit, Work::bulk);
  router.get("/app/scans/keys", [state](Request& r) { return app_scan_keys(*state, r.headers); });
}

}  // namespace quarn::http
