#pragma once
// The desktop program's sign-in through the system browser: a pending state in memory that a
// website sign-in approves with a session token, handed to the program's poll exactly once.
// States are compared exactly; any text may be asked about.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "auth/core/auth_error.h"
#include "auth/core/auth_state.h"
#include "auth/records/app_records.h"
#include "common/result.h"

namespace quarn::auth {

// Drops entries older than 600 s, then records a new state for the client and the networks it
// lies in (PendingLogins' bounds; the driver and tests that have no address use "local"). None
// when the client's networks hold all they may and nobody holds more than it would.
std::optional<records::BeginLogin> begin_app_login(AuthState& state,
                                                   const ClientNetworks& client = {"local"});
bool app_login_pending(AuthState& state, std::string_view login_state);
// Attaches the session to a pending state (replacing an earlier approval); an unknown state
// drops it silently.
void approve_app_login(AuthState& state, std::string_view login_state, std::string token,
                       records::UserProfile profile);
// The approval, once; the entry is removed when it is handed out.
std::optional<records::PollLogin> poll_app_login(AuthState& state, std::string_view login_state);
// A user already signed in on the website approves: the program gets a session of its own.
Result<records::UserProfile, AuthError> approve_for_user(AuthState& state,
                                                         std::string_view login_state,
                                                         uint64_t user_id);

}  // namespace quarn::auth
