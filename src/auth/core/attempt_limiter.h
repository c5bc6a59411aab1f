#pragma once
// At most 10 sign-in attempts per client key in any 900-second window.
#include <cstdint>
#include <string_view>

#include "auth/core/auth_state.h"

namespace quarn::auth {

// Allowed attempts are recorded; refused ones are not.
bool allow_attempt(AuthState& state, std::string_view key);

// Removes every key without an attempt in the last 900 seconds before `now`. Keys with a recent
// attempt keep their whole list.
void prune_attempts(AttemptLog& attempts, int64_t now);

}  // namespace quarn::auth
