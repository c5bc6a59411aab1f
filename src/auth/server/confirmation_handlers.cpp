/*
 * Handles both ends of address confirmation: spending the token from a mailed link, and asking for
 * another mail. The first works from the token alone, the second from the session in the request's
 * headers. A resend passes the session, mail setup and attempt checks in turn before a mail task
 * is started, and each failed check returns its own answer.
 */
#include "auth/server/confirmation_handlers.h"

#include "auth/core/attempt_limiter.h"
#include "auth/core/email_confirmation.h"
#include "auth/mail_tasks/mail_tasks.h"
#include "auth/pages/cookies.h"
#include "auth/pages/frame.h"
#include "auth/server/login_handlers.h"
#include "auth/server/password_reset_handlers.h"
#include "auth/server/request_context.h"

namespace quarn::server {

http::Response verify_email(auth::AuthState& state, const records::TokenQuery& query) {
  const std::string token = query.token.value_or(std::string());
  // One flag covers a missing token and a failed confirmation, so both show the same page.
  const bool confirmed = !token.empty() && auth::confirm_email(state, token);
  return http::html_page(pages::message_page(
      confirmed ? "Your email address is confirmed. Thank you."
                : "This confirmation link has expired or has already been used. You can send "
                  "yourself a new one from your dashboard."));
}

http::Response resend_verification(auth::AuthState& state, const http::Request& request) {
  const http::Headers& headers = request.headers;
  auto user = signed_in_user(state, headers);
  if (!user) return std::move(user).error();
  if (!state.config.smtp) return http::html_page(pages::message_page(kMailNotSetUp));
  if (!auth::allow_attempt(state, request.client)) {
    return http::html_page(pages::message_page(kTooManyAttempts));
  }
  // Whether the address is already confirmed is the mail task's question: it then sends nothing.
  mail_tasks::spawn_confirmation_mail(state, user->id, std::move(user->email),
                                      pages::page_lang(headers), http::log_request(request));
  // The task's outcome does not reach this handler, so the page reads the same for an address that
  // is already confirmed.
  return http::html_page(
      pages::message_page("Confirmation sent. Check your inbox — the link works for a week."));
}

}  // namespace quarn::server
