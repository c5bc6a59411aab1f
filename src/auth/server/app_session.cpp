#include "auth/server/app_session.h"

#include "auth/core/app_login.h"
#include "auth/core/sessions.h"
#include "auth/records/app_records_json.h"
#include "auth/server/app_bearer.h"
#include "auth/server/client_address.h"
#include "auth/server/request_context.h"

namespace quarn::http {

Response app_status(const auth::AuthState& state) {
  return json_text(auth::to_json(auth::AppStatus{state.config.google.has_value()}));
}

Response app_session_begin(auth::AuthState& state, std::string_view client) {
  std::optional<auth::BeginLogin> begun = auth::begin_app_login(state, client_networks(client));
  if (!begun) {
    return come_back_later(plain_text(
        503, "too many desktop sign-ins are waiting from your network; please try again later"));
  }
  return json_text(auth::to_json(*begun));
}

Response app_session_poll(auth::AuthState& state, const auth::LoginQuery& query) {
  std::optional<auth::PollLogin> approval =
      auth::poll_app_login(state, query.state.value_or(std::string()));
  if (!approval) return status_only(204);
  return json_text(auth::to_json(*approval));
}

Response app_session_me(auth::AuthState& state, const Headers& headers) {
  auto user = bearer_user(state, headers);
  if (!user) return std::move(user).error();
  return json_text(auth::to_json(*user));
}

Response app_session_logout(auth::AuthState& state, const Headers& headers) {
  if (std::optional<std::string> token = bearer_token(headers)) {
    if (!auth::revoke_session(state, *token)) {
      return come_back_later(
          plain_text(503, "the sign-out could not be done just now; please try again"));
    }
  }
  return status_only(200);
}

}  // namespace quarn::http
