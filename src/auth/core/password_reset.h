#pragma once
// Password reset by a single-use link that lives one hour. Only what the forgot-password form
// needs to know comes back: whom to mail and what; the form's page is the same in every case.
#include <string>
#include <string_view>

#include "auth/core/auth_error.h"
#include "auth/core/auth_state.h"
#include "auth/db/rows.h"
#include "common/result.h"

namespace quarn::auth {

inline constexpr int64_t kResetLinkSeconds = 3600;

struct ResetOutcome {
  enum class Kind {
    NoAccount,   // nothing to send (also after any storage failure)
    GoogleOnly,  // the account has no password: tell the owner to use Google
    LinkIssued,  // a reset link was stored; `token` is its plain token
  };
  Kind kind = Kind::NoAccount;
  std::string email;  // the address as stored in the account, never as typed
  std::string token;

  bool operator==(const ResetOutcome&) const = default;
};

// The address is looked up trimmed and lower-cased, without being validated. Earlier links of
// the account stay live.
ResetOutcome request_password_reset(AuthState& state, std::string_view address);

// Whether the reset page may show its form for this token. Changes nothing; storage failures
// read as no.
bool reset_link_is_live(AuthState& state, std::string_view token);

// Checks the new password before anything else, so a refused password leaves the link live.
// Then spends the link, sets the password, voids the account's other reset links, ends every
// session of the account and counts the address as confirmed. Each step stands on its own:
// from the spending of the link on, a later failure leaves the earlier steps done.
Result<db::UserRow, AuthError> complete_password_reset(AuthState& state, std::string_view token,
                                                       std::string_view new_password);

}  // namespace quarn::auth
