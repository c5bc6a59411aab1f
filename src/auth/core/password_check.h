#pragma once
// The one check of a typed password, for every form that asks for one (sign-in, confirming an
// account's deletion, ...). It costs the same Argon2 work whether or not an account was found,
// so the time an answer takes does not tell whether an address is registered.
#include <optional>
#include <string>
#include <string_view>

#include "auth/core/auth_state.h"

namespace quarn::auth {

// True when `password` matches `stored_hash`. Pass the account's hash, or none when no account
// was found: the password is then checked against a dummy hash of the same cost, and the answer
// is false. Counted in `state.password_checks` either way.
bool check_password(AuthState& state, const std::optional<std::string>& stored_hash,
                    std::string_view password);

// A hash of a random password made with the parameters of hash_password, once per process (the
// service makes it when it starts, so no sign-in waits for it). Empty only if hashing failed.
const std::string& dummy_password_hash();

}  // namespace quarn::auth
