#pragma once
// Whether an account's address is confirmed, and the seven-day links that confirm it. None of
// these fails: a storage failure reads as confirmed (so no banner shows and no link is made),
// as no link, or as a link not accepted.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "auth/core/auth_state.h"

namespace quarn::auth {

inline constexpr int64_t kConfirmationLinkSeconds = 604800;

// An unknown user reads as not confirmed.
bool email_is_confirmed(AuthState& state, uint64_t user_id);

// A new link token for an unconfirmed account; none for a confirmed one. Earlier links stay live.
std::optional<std::string> issue_verification(AuthState& state, uint64_t user_id);

// Spends the link and records the confirmation (the first confirmation time stays). Yes also
// when the address was already confirmed by other means.
bool confirm_email(AuthState& state, std::string_view token);

}  // namespace quarn::auth
