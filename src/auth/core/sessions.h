#pragma once
// Sessions: 30 days, never extended; the database keeps only the token's hash.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "auth/core/auth_error.h"
#include "auth/core/auth_state.h"
#include "auth/db/rows.h"
#include "auth/records/app_records.h"
#include "common/result.h"

namespace quarn::auth {

inline constexpr int64_t kSessionSeconds = 2592000;

// A new session for the account; returns its token. Also records the sign-in time. Refused as
// invalid credentials when the account is gone or no longer has `user`'s password.
Result<std::string, AuthError> issue_session(AuthState& state, const db::UserRow& user);

// The user of a live session, by the token exactly as received; none when the token names no
// live session (unknown, expired, revoked). A failed lookup (the database did not answer, or its
// row did not read) is an error: the holder of the token may well be signed in.
Result<std::optional<records::UserProfile>, AuthError> find_session_user(AuthState& state,
                                                                         std::string_view token);

// The same with a failed lookup folded into none.
std::optional<records::UserProfile> user_for_token(AuthState& state, std::string_view token);

// Ends the session of the token; a token that names no session ends nothing. An error when the
// database did not answer: the session may still be live, and the sign-out must not be told as
// done.
Result<void, AuthError> revoke_session(AuthState& state, std::string_view token);

}  // namespace quarn::auth
