/*
 * Serves both halves of a password reset: asking for the mail, and setting a new password through
 * its link. The token joins them: forgot_submit puts it in the mail, reset_page tests it and
 * writes it into the form, and reset_submit passes it on with the new password. Mail goes out
 * through spawn_reset_mail, and the page shown does not depend on which mail, if any, was chosen.
 */
#include "auth/server/password_reset_handlers.h"

#include "auth/core/attempt_limiter.h"
#include "auth/core/password_reset.h"
#include "auth/core/sessions.h"
#include "auth/mail_tasks/mail_tasks.h"
#include "auth/pages/cookies.h"
#include "auth/pages/frame.h"
#include "auth/pages/mail_texts.h"
#include "auth/pages/signin_pages.h"
#include "auth/server/login_cookies.h"
#include "auth/server/login_handlers.h"
#include "auth/server/request_context.h"

namespace quarn::server {

http::Response forgot_page(const auth::AuthState& state) {
  if (!state.config.smtp) return http::html_page(pages::message_page(kMailNotSetUp));
  return http::html_page(pages::forgot_form_page(std::nullopt, ""));
}

http::Response forgot_submit(auth::AuthState& state, const http::Request& request,
                             const records::ForgotForm& form) {
  if (!state.config.smtp) return http::html_page(pages::message_page(kMailNotSetUp));
  // Asked before the account is looked up, so a refused attempt issues no link and sends no mail.
  if (!auth::allow_attempt(state, request.client))
    return http::html_page(
        pages::forgot_form_page(pages::FormError{kTooManyAttempts, false}, form.email));
  const pages::Lang lang = pages::page_lang(request.headers);
  const std::string& public_url = state.config.public_url;
  auth::ResetOutcome outcome = auth::request_password_reset(state, form.email);
  switch (outcome.kind) {
    // No mail is sent, yet the visitor gets the same inbox page as in the other cases; a different
    // answer here would reveal which addresses have an account.
    case auth::ResetOutcome::Kind::NoAccount:
      break;
    case auth::ResetOutcome::Kind::GoogleOnly:
      mail_tasks::spawn_reset_mail(state, std::move(outcome.email),
                                   pages::google_account_mail_text(public_url, lang),
                                   http::log_request(request));
      break;
    case auth::ResetOutcome::Kind::LinkIssued:
      // Only the email member is moved from, so outcome.token can still be read in the same call.
      mail_tasks::spawn_reset_mail(state, std::move(outcome.email),
                                   pages::reset_mail_text(public_url, outcome.token, lang),
                                   http::log_request(request));
      break;
  }
  return http::html_page(pages::check_inbox_page());
}

http::Response reset_page(auth::AuthState& state, const records::TokenQuery& query) {
  const std::string token = query.token.value_or(std::string());
  // The empty test comes first, so a link without a token needs no lookup.
  if (token.empty() || !auth::reset_link_is_live(state, token))
    return http::html_page(pages::link_expired_page());
  // The form carries the link's token.
  return http::not_stored(http::html_page(pages::reset_form_page(token, std::nullopt)));
}

http::Response reset_submit(auth::AuthState& state, const records::ResetForm& form) {
  // The test in reset_page does not carry over: the link may have lapsed while the form stood
  // open, so the result here decides.
  auto user = auth::complete_password_reset(state, form.token, form.password);
  if (!user) {
    // The form comes back with its token, so the visitor can correct the password without opening
    // the link again.
    return http::not_stored(http::html_page(pages::reset_form_page(
        form.token,
        pages::FormError{auth::user_message(user.error()), pages::refuses_fields(user.error())})));
  }
  // The reset ends on its own: no desktop hand-off, and a session that cannot be issued sends
  // the visitor to sign in with the new password.
  auto session = auth::issue_session(state, *user);
  // The password is already changed at this point, so showing the reset form again would mislead.
  if (!session) return http::redirect("/login");
  return http::redirect("/dashboard", {session_cookie(*session, state.secure_cookies)});
}

}  // namespace quarn::server
