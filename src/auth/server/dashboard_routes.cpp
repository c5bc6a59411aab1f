#include "auth/server/dashboard_routes.h"

#include "auth/server/dashboard_handlers.h"
#include "auth/server/extract.h"

namespace quarn::http {

void register_dashboard_routes(Router& router, std::shared_ptr<auth::AuthState> state) {
  router.get("/dashboard", [state](Request& r) { return dashboard_page(*state, r.headers); });
  router.get("/dashboard/scans",
             [state](Request& r) { return dashboard_scans_page(*state, r.headers); });
  router.get("/scan/:key", [state](Request& r) {
    auto key = path_text(r, "key");
    if (!key) return std::move(key).error();
    return scan_page(*state, r.headers, *key);
  });
  // The path is read before the session: a malformed idx is refused even without a cookie.
  router.get("/scan/:key/f/:idx", [state](Request& r) {
    auto key = path_text(r, "key");
    if (!key) return std::move(key).error();
    auto idx = path_index(r, "idx");
    if (!idx) return std::move(idx).error();
    return scan_file_page(*state, r.headers, *key, *idx);
  });
}

}  // namespace quarn::http
