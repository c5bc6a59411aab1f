/*
 * Issues and spends the tokens behind address confirmation links, using the state's pool and
 * clock. Issuing stores only the token's hash and hands the plain token to the caller; confirming
 * hashes the token it is given and looks that up, so both sides must hash alike.
 */
#include "auth/core/email_confirmation.h"

#include "auth/core/credentials.h"
#include "auth/db/email_tokens.h"
#include "auth/db/users.h"

namespace quarn::auth {

bool email_is_confirmed(AuthState& state, uint64_t user_id) {
  auto found = state.pool->execute("SELECT email_verified_at FROM users WHERE id = ?", {user_id});
  if (!found) return true;
  if (found->rows.empty()) return false;
  auto at = found->rows.front().optional_i64("email_verified_at");
  // A column that cannot be read counts as confirmed, like a failed query; a NULL time means not
  // confirmed.
  return !at || at->has_value();
}

std::optional<std::string> issue_verification(AuthState& state, uint64_t user_id) {
  if (email_is_confirmed(state, user_id)) return std::nullopt;
  std::string token = new_token();
  const int64_t now = state.now();
  if (!db::insert_email_token(*state.pool, user_id, db::TokenPurpose::Verify, hash_token(token),
                              now, now + kConfirmationLinkSeconds))
    return std::nullopt;
  return token;
}

bool confirm_email(AuthState& state, std::string_view token) {
  const int64_t now = state.now();
  auto owner =
      db::consume_email_token(*state.pool, hash_token(token), db::TokenPurpose::Verify, now);
  if (!owner || !*owner) return false;
  return db::mark_email_verified(*state.pool, **owner, now).ok();
}

}  // namespace quarn::auth
