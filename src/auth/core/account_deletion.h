#pragma once
// Deleting an account: the user confirms with their password, or with their address when the
// account has no password. The user's sessions, scans and link tokens go with the account row.
#include <cstdint>
#include <string_view>

#include "auth/core/auth_error.h"
#include "auth/core/auth_state.h"
#include "common/result.h"

namespace quarn::auth {

// Checks `confirmation` exactly as given: against the password hash when the account has one,
// else against the stored address (both normalised). Writes nothing. A missing account gives
// InvalidCredentials.
Result<void, AuthError> confirm_deletion(AuthState& state, uint64_t user_id,
                                         std::string_view confirmation);

// confirm_deletion, then the account row and everything attached to it are deleted.
Result<void, AuthError> delete_account(AuthState& state, uint64_t user_id,
                                       std::string_view confirmation);

// Deletes the account with that normalised address, if any, without confirmation. Failures
// are ignored.
void delete_user_by_email(AuthState& state, std::string_view address);

}  // namespace quarn::auth
