#include "auth/server/public_routes.h"

#include "auth/pages/cookies.h"
#include "auth/server/extract.h"
#include "auth/server/public_pages.h"

namespace quarn::server {

bool without_session(const http::Request& request) {
  return !pages::session_token_from_cookie(request.headers);
}

void register_landing_route(Router& router, std::shared_ptr<auth::AuthState> state) {
  router.get("/", [state](http::Request& r) { return landing_page(*state, r.headers); });
  // A visitor without a session cookie gets the page without a database lookup: such requests
  // do not wait behind the workers, however long the database takes.
  router.quick_when("/", without_session);
}

void register_legal_routes(Router& router, std::shared_ptr<auth::AuthState> state) {
  // Built from the configuration alone: nothing to wait for.
  router.get(
      "/imprint", [state](http::Request& r) { return imprint_page(*state, r.headers); },
      Work::quick);
  router.get(
      "/privacy", [state](http::Request& r) { return privacy_page(*state, r.headers); },
      Work::quick);
  router.get(
      "/terms", [state](http::Request& r) { return terms_page(*state, r.headers); }, Work::quick);
}

void register_release_routes(Router& router) {
  // Files only, never the database: these answer even while every worker waits for it.
  router.get(
      "/download", [](http::Request&) { return download_installer(); }, Work::files);
  router.get(
      "/releases/:file",
      [](http::Request& r) {
        auto file = path_text(r, "file");
        if (!file) return std::move(file).error();
        return release_file(*file);
      },
      Work::files);
  router.get(
      "/updates/:target/:current",
      [](http::Request& r) {
        auto target = path_text(r, "target");
        if (!target) return std::move(target).error();
        auto current = path_text(r, "current");
        if (!current) return std::move(current).error();
        return update_check(r, *target, *current);
      },
      Work::files);
}

}  // namespace quarn::server
