/*
 * Checks a user's confirmation and deletes the account row. delete_account runs confirm_deletion
 * first and hands its error back unchanged, so a refused confirmation deletes nothing;
 * delete_user_by_email goes by address and skips that check.
 */
#include "auth/core/account_deletion.h"

#include "auth/core/credentials.h"
#include "auth/core/password_check.h"
#include "auth/db/users.h"

namespace quarn::auth {

Result<void, AuthError> confirm_deletion(AuthState& state, uint64_t user_id,
                                         std::string_view confirmation) {
  auto user = db::find_user_by_id(*state.pool, user_id);
  if (!user) return err(storage_error(std::move(user).error()));
  // The lookup has two layers: the outer result fails on a storage error, the inner one is empty
  // when no such user exists.
  if (!*user) return err(AuthError::invalid_credentials());
  const db::UserRow& row = **user;
  if (!row.password_hash) {
    // Both sides are normalised, so spellings that normalise alike match.
    if (normalize_email(confirmation) != normalize_email(row.email))
      return err(AuthError::validation("Please type your email address exactly to confirm."));
    return {};
  }
  if (!check_password(state, row.password_hash, confirmation))
    return err(AuthError::validation("That password is not correct."));
  return {};
}

Result<void, AuthError> delete_account(AuthState& state, uint64_t user_id,
                                       std::string_view confirmation) {
  if (auto confirmed = confirm_deletion(state, user_id, confirmation); !confirmed) return confirmed;
  // The schema's cascades remove sessions, scans and link tokens with the row.
  auto deleted = state.pool->execute("DELETE FROM users WHERE id = ?", {user_id});
  // Only a failed statement is an error; the number of rows removed is not looked at.
  if (!deleted) return err(storage_error(std::move(deleted).error()));
  return {};
}

void delete_user_by_email(AuthState& state, std::string_view address) {
  (void)state.pool->execute("DELETE FROM users WHERE email_normalized = ?",
                            {normalize_email(address)});
}

}  // namespace quarn::auth
