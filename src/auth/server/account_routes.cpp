#include "auth/server/account_routes.h"

#include "auth/server/account_settings.h"
#include "auth/server/extract.h"
#include "auth/server/google_sign_in.h"

namespace quarn::server {

void register_account_routes(Router& router, std::shared_ptr<auth::AuthState> state) {
  router.get("/account/export", [state](http::Request& r) { return account_export(state, r); });
  // The forms are read before anyone is looked up: a bad body is refused as such even without
  // a session.
  router.post(
      "/account/delete",
      [state](http::Request& r) {
        auto form = form_record<records::DeleteForm>(r);
        if (!form) return std::move(form).error();
        return account_delete(*state, r.headers, r.client, *form);
      },
      BodyKind::form);
  router.post(
      "/account/name",
      [state](http::Request& r) {
        auto form = form_record<records::NameForm>(r);
        if (!form) return std::move(form).error();
        return account_name(*state, r.headers, *form);
      },
      BodyKind::form);
  router.post(
      "/prefs/language",
      [](http::Request& r) {
        auto form = form_record<records::LanguageForm>(r);
        if (!form) return std::move(form).error();
        return set_language(*form);
      },
      BodyKind::form);
}

void register_google_routes(Router& router, std::shared_ptr<auth::AuthState> state) {
  // Only the in-memory hand-off map is consulted before the redirect: nothing to wait for.
  router.get(
      "/auth/google",
      [state](http::Request& r) {
        auto query = query_record<records::LoginQuery>(r);
        if (!query) return std::move(query).error();
        return google_start(*state, *query);
      },
      Work::quick);
  router.get("/auth/google/callback", [state](http::Request& r) {
    auto query = query_record<records::GoogleCallback>(r);
    if (!query) return std::move(query).error();
    return google_callback(*state, r, *query);
  });
}

}  // namespace quarn::server
