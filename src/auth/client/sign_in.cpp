/*
 * Carries out the sign-in steps against the account service: asking whether it is available,
 * beginning a login in the browser, polling for its result, looking up the current user and
 * signing out. A login starts with auth_begin_login, and auth_poll is then called with the login's
 * state until it returns a profile; that call also stores the session token. auth_current_user and
 * auth_logout work from the stored token. Each function checks for a foreign local service before
 * it sends a request.
 */
#include "auth/client/sign_in.h"

#include "auth/client/app_api.h"
#include "auth/client/base_url.h"
#include "auth/client/browser.h"
#include "auth/client/listener_owner.h"
#include "auth/client/session_token.h"

namespace quarn::auth_client {
namespace {

constexpr std::string_view kBrowserFailure = "Could not open the browser: ";

// An answer read as a record: none when the body did not arrive whole or is refused.
template <class T, class Reader>
std::optional<T> read_record(const http_client::Response& response, Reader reader) {
  if (response.body_error) return std::nullopt;
  auto record = reader(response.body);
  if (!record) return std::nullopt;
  return std::move(record).value();
}

}  // namespace

AuthStatus auth_status() {
  if (auto foreign = foreign_local_service(server_base_url())) {
    return AuthStatus{false, std::move(*foreign), false};
  }
  http_client::Request request = http_client::Request::get(app_url("/app/status"));
  request.timeout = kStatusCallTimeout;
  auto response = new_app_client().send(request);
  // These two failures keep their own text, because it tells the user more than the general
  // "unavailable" answer that other failures get.
  if (!response && (response.error().untrusted_certificate ||
                    response.error().kind == http_client::ErrorKind::Refused)) {
    return AuthStatus{false, response.error().text(), false};
  }
  if (!response || !response->is_success()) return AuthStatus::unavailable();
  auto status = read_record<AppStatus>(*response, app_status_from_json);
  // An answer that arrived but does not read still counts as reachable, with Google sign-in taken
  // as not enabled.
  return AuthStatus::reachable(status && status->google_enabled);
}

Result<BeginLogin> auth_begin_login(const AccountContext& ctx) {
  if (auto foreign = foreign_local_service(server_base_url())) return err(std::move(*foreign));
  auto response = new_app_client().send(http_client::Request::post(app_url("/app/session/begin")));
  if (!response) return err(request_error_text(response.error()));
  if (auto failed = http_client::status_error(*response)) return err(failed->text());
  auto login = read_record<BeginLogin>(*response, begin_login_from_json);
  if (!login) return err(http_client::decode_error().text());

  // The address comes from the service's answer, so it is checked before it is shown or opened. A
  // refused address fails the whole call, unlike a browser that does not open.
  auto url = checked_web_url(login->url);
  if (!url) return err(std::string(kBrowserFailure) + url.error());
  login->url = *url;  // the address shown is the one the browser was given
  // A browser that cannot be opened ends no sign-in: the address is shown to be opened by hand
  // (in another browser, on another machine), and the poll waits for it as for any other.
  if (ctx.browser == nullptr) {
    login->browser_error = std::string(kBrowserFailure) + "no browser opener is available";
  } else if (auto opened = ctx.browser->open(*url); !opened) {
    login->browser_error = std::string(kBrowserFailure) + opened.error();
  }
  return *login;
}

// Has three results: an error, an empty optional while the login is still pending, and the profile
// once it is complete.
Result<std::optional<UserProfile>> auth_poll(const AccountContext& ctx, std::string_view state) {
  if (auto foreign = foreign_local_service(server_base_url())) return err(std::move(*foreign));
  http_client::Request request = http_client::Request::get(app_url("/app/session/poll"));
  request.query = {{"state", std::string(state)}};
  auto response = new_app_client().send(request);
  if (!response) return err(request_error_text(response.error()));
  // Handled before the body is read: a 204 has none, and reading it as a record would turn a
  // pending login into a decode error.
  if (response->status == 204) return std::optional<UserProfile>();
  if (auto failed = http_client::status_error(*response)) return err(failed->text());
  auto handed_over = read_record<PollLogin>(*response, poll_login_from_json);
  if (!handed_over) return err(http_client::decode_error().text());
  // Stored before the profile is returned, so that a later auth_current_user can find the session.
  // A failed write is not reported, and the profile is returned all the same.
  write_session_token(ctx, handed_over->token);
  return std::optional<UserProfile>(std::move(handed_over->profile));
}

std::optional<UserProfile> auth_current_user(const AccountContext& ctx) {
  auto token = read_session_token(ctx);
  // The session is never shown to another user's service.
  if (!token || foreign_local_service(server_base_url())) return std::nullopt;
  http_client::Request request = http_client::Request::get(app_url("/app/session/me"));
  request.bearer_token = std::move(*token);
  auto response = new_app_client().send(request);
  // No connection, an ended session and a server error all give none here, and the stored token is
  // left in place.
  if (!response || !response->is_success()) return std::nullopt;
  return read_record<UserProfile>(*response, user_profile_from_json);
}

void auth_logout(const AccountContext& ctx) {
  // The token has to be read before the file is cleared, since the request to end the session on
  // the service carries it.
  if (auto token = read_session_token(ctx); token && !foreign_local_service(server_base_url())) {
    http_client::Request request = http_client::Request::post(app_url("/app/session/logout"));
    request.bearer_token = std::move(*token);
    (void)new_app_client().send(request);
  }
  // Runs in every case, with the service out of reach or a foreign listener on the port too, so
  // signing out on this machine does not depend on an answer.
  clear_session_token(ctx);
}

}  // namespace quarn::auth_client
