/*
 * Answers the desktop program's status, sign-in and sign-out calls by turning the results of the
 * auth functions into JSON or bare statuses. A sign-in starts with begin, which hands out a state;
 * the program then repeats the poll with that state until an approval comes back. The token from
 * that approval is what the profile and sign-out handlers read from the headers.
 */
#include "auth/server/app_session.h"

#include "auth/core/app_login.h"
#include "auth/core/sessions.h"
#include "auth/records/app_records_json.h"
#include "auth/server/app_bearer.h"
#include "auth/server/client_address.h"
#include "auth/server/request_context.h"

namespace quarn::server {

http::Response app_status(const auth::AuthState& state) {
  return http::json_text(records::to_json(records::AppStatus{state.config.google.has_value()}));
}

http::Response app_session_begin(auth::AuthState& state, std::string_view client) {
  std::optional<records::BeginLogin> begun = auth::begin_app_login(state, client_networks(client));
  if (!begun) {
    return http::come_back_later(http::plain_text(
        503, "too many desktop sign-ins are waiting from your network; please try again later"));
  }
  return http::json_text(records::to_json(*begun));
}

http::Response app_session_poll(auth::AuthState& state, const records::LoginQuery& query) {
  std::optional<records::PollLogin> approval =
      auth::poll_app_login(state, query.state.value_or(std::string()));
  if (!approval) return http::status_only(204);
  return http::json_text(records::to_json(*approval));
}

http::Response app_session_me(auth::AuthState& state, const http::Headers& headers) {
  auto user = bearer_user(state, headers);
  if (!user) return std::move(user).error();
  return http::json_text(records::to_json(*user));
}

http::Response app_session_logout(auth::AuthState& state, const http::Headers& headers) {
  if (std::optional<std::string> token = bearer_token(headers)) {
    if (!auth::revoke_session(state, *token)) {
      return http::come_back_later(
          http::plain_text(503, "the sign-out could not be done just now; please try again"));
    }
  }
  return http::status_only(200);
}

}  // namespace quarn::server
