#pragma once
// The check groups of one run, in the order run_smoke calls them. Each prints its header and one
// line per check, and stops the process itself at the first failed check or step. Values a later
// group needs are handed back.
#include <optional>
#include <string_view>

#include "auth/core/auth_error.h"
#include "auth/db/rows.h"
#include "bin/acctprobe/probe_output.h"
#include "bin/acctprobe/smoke_run.h"

namespace quarn::acctprobe {

// Every registration of a run uses this password.
inline constexpr std::string_view kTestPassword = "mulberry482";

void core_session_group(const SmokeRun& run);
void browser_form_group(const SmokeRun& run);
void website_cookie_group(const SmokeRun& run);
void google_linking_group(const SmokeRun& run);

// The accounts the password reset leaves for the groups after it.
struct RecoveryAccounts {
  db::UserRow google_only;  // "smoke_goog_{}", no password
  db::UserRow reset_user;   // "smoke_reset_{}", password reset by link
};
RecoveryAccounts password_reset_group(const SmokeRun& run);
// Returns the account registered for the confirmation ("smoke_verify_{}").
db::UserRow address_confirmation_group(const SmokeRun& run, const RecoveryAccounts& accounts);
void data_export_group(const SmokeRun& run, const db::UserRow& verify_user);
void account_deletion_group(const SmokeRun& run, const db::UserRow& verify_user,
                            const db::UserRow& google_only);
void rate_limiting_group(const SmokeRun& run);

// How many of `attempts` calls of the limiter, made one after another for `key`, it allowed.
int count_allowed_attempts(auth::AuthState& state, std::string_view key, int attempts);

// The value of an account operation that later checks need; stops with the step's text and the
// error otherwise.
template <class T>
T need(Result<T, auth::AuthError> result, std::string_view step) {
  return need(std::move(result), step, [](const auth::AuthError& e) { return debug_string(e); });
}

// A value that must be there; stops with the step's text alone when it is not.
template <class T>
T need(std::optional<T> value, std::string_view step) {
  if (!value) stop(step);
  return std::move(*value);
}

}  // namespace quarn::acctprobe
