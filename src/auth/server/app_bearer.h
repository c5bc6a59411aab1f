#pragma once
// The app API's caller: the user of the live session named by the bearer token, or none (no
// usable Authorization header, unknown or expired token, or a failed lookup).
#include <optional>
#include <string>

#include "auth/core/sessions.h"
#include "auth/server/request_context.h"

namespace quarn::http {

inline std::optional<auth::UserProfile> bearer_user(auth::AuthState& state,
                                                    const Headers& headers) {
  std::optional<std::string> token = bearer_token(headers);
  if (!token) return std::nullopt;
  return auth::user_for_token(state, *token);
}

}  // namespace quarn::http
