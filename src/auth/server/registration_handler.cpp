/*
 * Turns a create-account form into a signed-in user. The steps run in a fixed order: app state,
 * attempt limit, account, mail, session. The first three can each end the request with a page.
 */
#include "auth/server/registration_handler.h"

#include "auth/core/accounts.h"
#include "auth/core/attempt_limiter.h"
#include "auth/mail_tasks/mail_tasks.h"
#include "auth/pages/cookies.h"
#include "auth/pages/frame.h"
#include "auth/pages/signin_pages.h"
#include "auth/server/login_handlers.h"
#include "auth/server/request_context.h"

namespace quarn::server {

http::Response register_submit(auth::AuthState& state, const http::Request& request,
                               const records::RegisterForm& form) {
  const http::Headers& headers = request.headers;
  // Checked before the attempt is counted, so a lapsed link uses up none of the client's
  // allowance.
  if (app_state_lapsed(state, form.state))
    return http::html_page(pages::message_page(kLoginLinkExpired));
  // A refused form gets back its address and app state; the password and display name have to be
  // typed again.
  auto create_tab = [&](pages::FormError error) {
    return carrying_app_state(
        http::html_page(pages::login_form_page(state.config, form.state, pages::SignInTab::create,
                                               form.email, error)),
        form.state);
  };
  if (!auth::allow_attempt(state, request.client)) return create_tab({kTooManyAttempts, false});
  auto user = auth::register_user(state, form.email, form.password, form.display_name.value_or(""));
  if (!user) {
    return create_tab({auth::user_message(user.error()), pages::refuses_fields(user.error())});
  }
  // Has to come before the sign-in below, which moves the user away.
  mail_tasks::spawn_confirmation_mail(state, user->id, user->email, pages::page_lang(headers),
                                      http::log_request(request));
  return finish_sign_in(state, std::move(user).value(), form.state, pages::page_lang(headers));
}

}  // namespace quarn::server
