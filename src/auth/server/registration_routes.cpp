/*
 * Binds the registration, reset and confirmation paths to their handlers. Each lambda first parses
 * its form or query, where it has one, and returns the parser's error as the answer, so handlers
 * see only well-formed records. The lambdas share ownership of the state, which therefore lives as
 * long as the routes.
 */
#include "auth/server/registration_routes.h"

#include "auth/server/confirmation_handlers.h"
#include "auth/server/extract.h"
#include "auth/server/password_reset_handlers.h"
#include "auth/server/registration_handler.h"

namespace quarn::server {

void register_registration_routes(Router& router, std::shared_ptr<auth::AuthState> state) {
  router.post(
      "/register",
      [state](http::Request& r) {
        auto form = form_record<records::RegisterForm>(r);
        if (!form) return std::move(form).error();
        return register_submit(*state, r, *form);
      },
      BodyKind::form);
  // Runs on the I/O thread, so forgot_page must not start to wait for the database or for files.
  router.get(
      "/forgot", [state](http::Request&) { return forgot_page(*state); }, Work::quick);
  router.post(
      "/forgot",
      [state](http::Request& r) {
        auto form = form_record<records::ForgotForm>(r);
        if (!form) return std::move(form).error();
        return forgot_submit(*state, r, *form);
      },
      BodyKind::form);
  // Left on the worker pool, the default placement, where a handler may wait.
  router.get("/reset", [state](http::Request& r) {
    auto query = query_record<records::TokenQuery>(r);
    if (!query) return std::move(query).error();
    return reset_page(*state, *query);
  });
  router.post(
      "/reset",
      [state](http::Request& r) {
        auto form = form_record<records::ResetForm>(r);
        if (!form) return std::move(form).error();
        return reset_submit(*state, *form);
      },
      BodyKind::form);
  router.get("/verify", [state](http::Request& r) {
    auto query = query_record<records::TokenQuery>(r);
    if (!query) return std::move(query).error();
    return verify_email(*state, *query);
  });
  // Declares no body, so the server reads none; the handler works from the request's head.
  router.post("/account/verify",
              [state](http::Request& r) { return resend_verification(*state, r); });
}

}  // namespace quarn::server
