/*
 * Runs both halves of a Google sign-in. google_start makes a nonce and puts it both in a cookie
 * and in the OAuth state; google_callback splits the returned state, compares the two copies and
 * only then lets complete exchange the code, settle the account and finish the sign-in. No copy of
 * the nonce is stored here, so the cookie is what ties the two requests together. The app part of
 * the state is checked in both halves, as it may lapse in between.
 */
#include "auth/server/google_sign_in.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "auth/core/app_login.h"
#include "auth/core/attempt_limiter.h"
#include "auth/core/credentials.h"
#include "auth/core/google_accounts.h"
#include "auth/pages/cookies.h"
#include "auth/pages/escape.h"
#include "auth/pages/frame.h"
#include "auth/server/google_exchange.h"
#include "auth/server/login_handlers.h"
#include "auth/server/request_context.h"
#include "common/log_line.h"
#include "common/unicode.h"

namespace quarn::server {

namespace {

constexpr std::string_view kNotCompleted = "Google sign-in could not be completed.";
constexpr std::string_view kNotVerified = "Could not verify the Google account. Please try again.";

// The OAuth state is "{nonce}.{app sign-in state}"; the app part may be empty.
constexpr char kStateSeparator = '.';

struct ReturnedState {
  std::string_view nonce;
  std::string_view app_state;
};

// Cuts at the first dot, so the nonce must hold none while the app part may: "ab.c.d" gives "ab"
// and "c.d". Without a dot the whole text is the nonce. Both views point into the caller's text,
// which has to outlive them.
ReturnedState split_state(std::string_view state) {
  std::size_t dot = state.find(kStateSeparator);
  if (dot == std::string_view::npos) return {state, {}};
  return {state.substr(0, dot), state.substr(dot + 1)};
}

bool same_nonce(std::string_view a, std::string_view b) {
  // An empty nonce never matches, or an empty cookie would agree with an empty state. For equal
  // lengths the loop has no early exit, so its time does not tell how many characters agreed.
  if (a.size() != b.size() || a.empty()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

http::Header nonce_cookie(std::string_view nonce, int max_age, bool secure) {
  std::string value = kGoogleNonceCookie;
  value += '=';
  value += nonce;
  // The path covers both the start and the callback. A max_age of 0 makes the browser drop the
  // cookie, which works only under the same name and path.
  value += "; Path=/auth/google; Max-Age=";
  value += std::to_string(max_age);
  // Lax lets the browser send the cookie when Google leads it back here by a top-level GET; Strict
  // would hold it back.
  value += "; HttpOnly; SameSite=Lax";
  if (secure) value += "; Secure";
  return http::Header{"Set-Cookie", std::move(value)};
}

http::Response message(std::string_view text) { return http::html_page(pages::message_page(text)); }

// Everything after the nonce has been found to match.
http::Response complete(auth::AuthState& state, const http::Request& request, std::string_view code,
                        std::string_view app_state, pages::Lang lang) {
  // Counted before the exchange, so a client over its limit causes no request to Google.
  if (!auth::allow_attempt(state, request.client)) {
    return message(kTooManyAttempts);
  }
  auto identity = google_exchange(code, *state.config.google, state.config.public_url);
  if (!identity) {
    // The error may quote Google's answer: log_line writes it as one line, controls marked.
    log_line(http::log_request(request), "google exchange failed: ", identity.error());
    return message(kNotVerified);
  }
  // Only an address Google has verified may be linked to an account or make a new one.
  if (is_blank(identity->address) || !identity->address_verified) return message(kNotVerified);
  std::optional<std::string_view> picture;
  // The view borrows from `identity`, which stays alive until the account call is done.
  if (identity->picture) picture = *identity->picture;
  auto user = auth::google_sign_in(state, identity->subject, identity->address,
                                   identity->display_name, picture);
  if (!user) return message(auth::user_message(user.error()));
  return finish_sign_in(state, std::move(user).value(), app_state, lang);
}

}  // namespace

http::Response google_start(auth::AuthState& state, const records::LoginQuery& query) {
  const std::string app_state = query.state.value_or(std::string());
  if (!state.config.google) return message("Google sign-in is not set up on this machine.");
  // Checked before the browser leaves, so a lapsed app link is told at once and not after a trip
  // to Google.
  if (!app_state.empty() && !auth::app_login_pending(state, app_state)) {
    return message(kLoginLinkExpired);
  }
  const auth::GoogleConfig& google = *state.config.google;
  const std::string nonce = auth::new_token();
  std::string target = google.endpoints.authorization;
  target += "?client_id=";
  target += pages::url_encode(google.client_id);
  target += "&redirect_uri=";
  target += pages::url_encode(google_redirect_uri(state.config.public_url));
  target += "&response_type=code&scope=";
  target += pages::url_encode("openid email profile");
  target += "&state=";
  // The dot is written even before an empty app part ("ab."). Encoding the joined text as one
  // value keeps its characters from adding query parameters.
  target += pages::url_encode(nonce + kStateSeparator + app_state);
  target += "&access_type=online&prompt=select_account";
  return http::redirect(std::move(target),
                        {nonce_cookie(nonce, kGoogleNonceSeconds, state.secure_cookies)});
}

http::Response google_callback(auth::AuthState& state, const http::Request& request,
                               const records::GoogleCallback& query) {
  const http::Headers& headers = request.headers;
  const std::string state_text = query.state.value_or(std::string());
  const ReturnedState returned = split_state(state_text);
  const std::optional<std::string_view> nonce = pages::cookie_value(headers, kGoogleNonceCookie);

  // The checks run inside a lambda so that each return still passes the cookie removal below: a
  // cancelled or refused callback uses up the nonce too.
  http::Response answer = [&] {
    if (!returned.app_state.empty() && !auth::app_login_pending(state, returned.app_state)) {
      return message(kLoginLinkExpired);
    }
    if (query.error) return message("Google sign-in was cancelled (" + *query.error + ").");
    if (!query.code || !state.config.google) return message(kNotCompleted);
    // A callback that this browser did not start (a forged or replayed link) ends here,
    // before anything is counted, asked of Google or written.
    if (!nonce || !same_nonce(*nonce, returned.nonce)) return message(kNotCompleted);
    return complete(state, request, *query.code, returned.app_state, pages::page_lang(headers));
  }();
  // The nonce serves one callback.
  if (nonce) answer.headers.add("Set-Cookie", nonce_cookie("", 0, state.secure_cookies).value);
  return answer;
}

}  // namespace quarn::server
