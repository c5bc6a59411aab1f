#include "auth/server/login_handlers.h"

#include <string>
#include <utility>

#include "auth/core/accounts.h"
#include "auth/core/app_login.h"
#include "auth/core/attempt_limiter.h"
#include "auth/core/sessions.h"
#include "auth/pages/cookies.h"
#include "auth/pages/frame.h"
#include "auth/pages/signin_pages.h"
#include "auth/server/login_cookies.h"
#include "auth/server/request_context.h"

namespace quarn::server {

namespace {

http::Response expired_link() { return http::html_page(pages::message_page(kLoginLinkExpired)); }

http::Response sign_in_form(const auth::AuthState& state, std::string_view app_state,
                            std::string_view email, std::optional<pages::FormError> error) {
  return carrying_app_state(http::html_page(pages::login_form_page(
                                state.config, app_state, pages::SignInTab::sign_in, email, error)),
                            app_state);
}

}  // namespace

http::Response carrying_app_state(http::Response page, std::string_view app_state) {
  // Whoever holds the state collects the desktop sign-in's session: no cache keeps it.
  return app_state.empty() ? page : http::not_stored(std::move(page));
}

bool app_state_lapsed(auth::AuthState& state, std::string_view app_state) {
  return !app_state.empty() && !auth::app_login_pending(state, app_state);
}

http::Response finish_sign_in(auth::AuthState& state, db::UserRow user, std::string_view app_state,
                              pages::Lang lang) {
  auto token = auth::issue_session(state, user);
  if (!token) {
    return sign_in_form(state, app_state, user.email,
                        pages::FormError{auth::user_message(token.error()), false});
  }
  http::Header cookie = session_cookie(*token, state.secure_cookies);
  // Tested only now: a state that lapsed while the session was issued still leaves a signed-in
  // browser.
  if (!app_state.empty() && auth::app_login_pending(state, app_state)) {
    return http::not_stored(http::html_page(
        pages::approve_app_login_page(lang, user.display_name, app_state), {std::move(cookie)}));
  }
  return http::redirect("/dashboard", {std::move(cookie)});
}

http::Response login_page(auth::AuthState& state, const http::Headers& headers,
                          const records::LoginQuery& query) {
  const std::string app_state = query.state.value_or(std::string());
  if (app_state_lapsed(state, app_state)) return expired_link();
  auto signed_in = current_user(state, headers);
  if (!signed_in) return service_busy(headers);
  const std::optional<records::UserProfile>& visitor = *signed_in;
  if (!visitor || (!app_state.empty() && query.other)) {
    return sign_in_form(state, app_state, "", std::nullopt);
  }
  // Pages for the signed-in visitor, with the name: no cache keeps them.
  if (app_state.empty()) {
    return http::not_stored(http::html_page(pages::site_signed_in_page(visitor->display_name)));
  }
  return http::not_stored(http::html_page(
      pages::approve_app_login_page(pages::page_lang(headers), visitor->display_name, app_state)));
}

http::Response login_submit(auth::AuthState& state, const http::Headers& headers,
                            std::string_view client, const records::LoginForm& form) {
  if (app_state_lapsed(state, form.state)) return expired_link();
  if (!auth::allow_attempt(state, client)) {
    return sign_in_form(state, form.state, form.email, pages::FormError{kTooManyAttempts, false});
  }
  auto user = auth::login(state, form.email, form.password);
  if (!user) {
    return sign_in_form(
        state, form.state, form.email,
        pages::FormError{auth::user_message(user.error()), pages::refuses_fields(user.error())});
  }
  return finish_sign_in(state, std::move(user).value(), form.state, pages::page_lang(headers));
}

http::Response login_approve(auth::AuthState& state, const http::Headers& headers,
                             const records::ApproveForm& form) {
  auto visitor = signed_in_user(state, headers);
  if (!visitor) return std::move(visitor).error();
  // Whatever failed (state gone, account gone, storage), the visitor starts again from the app.
  auto approved = auth::approve_for_user(state, form.state, visitor->id);
  if (!approved) return expired_link();
  return http::not_stored(http::html_page(pages::signed_in_page(approved->display_name)));
}

http::Response logout(auth::AuthState& state, const http::Headers& headers) {
  if (std::optional<std::string> token = pages::session_token_from_cookie(headers)) {
    // Clearing the cookie of a session that stays live would tell the visitor they are signed
    // out while the token still opens the account: they are told to try again instead.
    if (!auth::revoke_session(state, *token)) return service_busy(headers);
  }
  return http::redirect("/", {cleared_session_cookie(state.secure_cookies)});
}

}  // namespace quarn::server
