#include "auth/server/request_context.h"

#include "auth/core/sessions.h"
#include "auth/pages/cookies.h"
#include "common/unicode.h"

namespace quarn::http {

std::optional<std::string> bearer_token(const Headers& headers) {
  std::optional<std::string_view> value = headers.first("authorization");
  if (!value || value->empty() || !is_visible_ascii_or_tab(*value)) return std::nullopt;
  constexpr std::string_view kScheme = "Bearer ";
  if (!value->starts_with(kScheme)) return std::nullopt;
  return std::string(trim_white_space(value->substr(kScheme.size())));
}

std::optional<auth::UserProfile> current_user(auth::AuthState& state, const Headers& headers) {
  std::optional<std::string> token = pages::session_token_from_cookie(headers);
  if (!token) return std::nullopt;
  return auth::user_for_token(state, *token);
}

}  // namespace quarn::http
