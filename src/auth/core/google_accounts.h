#pragma once
// Google sign-in on the account side: the identity Google vouched for becomes an account of the
// service. The caller asks the attempt limiter before and issues the session after.
#include <optional>
#include <string_view>

#include "auth/core/auth_error.h"
#include "auth/core/auth_state.h"
#include "auth/db/rows.h"
#include "common/result.h"

namespace quarn::auth {

// The account linked to `subject`; else the account with the same normalised address, now
// linked to the subject (its provider and name stay, and its password when the address was
// confirmed; an unconfirmed one first loses its password and sessions; a picture replaces the
// avatar); else a new account without a password. On every path the address counts as
// confirmed from now on. Every failure is Internal; nothing runs in a transaction.
Result<db::UserRow, AuthError> google_sign_in(AuthState& state, std::string_view subject,
                                              std::string_view address,
                                              std::string_view display_name,
                                              std::optional<std::string_view> picture);

}  // namespace quarn::auth
