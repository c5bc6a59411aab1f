#pragma once
// Local (password) accounts: registration, sign-in and the display name. None of these issues a
// session or asks the attempt limiter; the callers do both.
#include <cstdint>
#include <string_view>

#include "auth/core/auth_error.h"
#include "auth/core/auth_state.h"
#include "auth/db/rows.h"
#include "common/result.h"

namespace quarn::auth {

// Inputs exactly as typed; `display_name` may be empty (the part of the address before its
// first "@" is used then). An address already taken in its normalised form gives Conflict; an
// address or name longer than its column holds (320 and 120 characters) gives the Validation
// of a bad address or name.
Result<db::UserRow, AuthError> register_user(AuthState& state, std::string_view email,
                                             std::string_view password,
                                             std::string_view display_name);

// An unknown address and a wrong password give the same InvalidCredentials after the same
// password-hash work; an account without a password gives the Validation text that points to
// Google sign-in. Writes nothing.
Result<db::UserRow, AuthError> login(AuthState& state, std::string_view email,
                                     std::string_view password);

// Stores the trimmed name: 1 to 120 characters, else Validation.
Result<void, AuthError> set_display_name(AuthState& state, uint64_t user_id, std::string_view name);

}  // namespace quarn::auth
