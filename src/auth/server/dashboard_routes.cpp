/*
 * Binds four GET paths to page functions, each run through render_for_user, which supplies the
 * signed-in user and the language. Every lambda holds its own copy of the shared state pointer, so
 * the state lives as long as the routes do. The two routes with path segments turn these into
 * typed values first and answer a bad one with the extractor's own refusal.
 */
#include "auth/server/dashboard_routes.h"

#include "auth/server/dashboard_handlers.h"
#include "auth/server/extract.h"
#include "auth/server/report_renders.h"

namespace quarn::server {

void register_dashboard_routes(Router& router, std::shared_ptr<auth::AuthState> state) {
  // The lists cost the database what they show; the processor, little.
  router.get("/dashboard", [state](http::Request& r) {
    return render_for_user(state, r, dashboard_page, http::Response::Costly::database);
  });
  router.get("/dashboard/scans", [state](http::Request& r) {
    return render_for_user(
        state, r,
        [state](auth::AuthState&, const records::UserProfile& user, pages::Lang lang) {
          // Hands on the shared pointer and not the reference it is given: the rows are read while
          // the page is being sent, after this call has returned.
          return dashboard_scans_page(state, user, lang);
        },
        http::Response::Costly::database);
  });
  router.get("/scan/:key", [state](http::Request& r) {
    auto key = path_text(r, "key");
    if (!key) return std::move(key).error();
    return render_for_user(
        state, r,
        [key = std::move(*key)](auth::AuthState& s, const records::UserProfile& user,
                                pages::Lang lang) { return scan_page(s, user, lang, key); });
  });
  // The path is read before the session: a malformed idx is refused even without a cookie.
  router.get("/scan/:key/f/:idx", [state](http::Request& r) {
    auto key = path_text(r, "key");
    if (!key) return std::move(key).error();
    auto idx = path_index(r, "idx");
    if (!idx) return std::move(idx).error();
    return render_for_user(
        state, r,
        [key = std::move(*key), idx = *idx](auth::AuthState& s, const records::UserProfile& user,
                                            pages::Lang lang) {
          return scan_file_page(s, user, lang, key, idx);
        });
  });
}

}  // namespace quarn::server
