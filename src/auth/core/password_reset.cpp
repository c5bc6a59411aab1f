/*
 * Issues, checks and spends reset links through the email_tokens table, which gets a token's hash
 * while the plain token goes back to the caller for the mail. The three functions share no other
 * state, so completion spends the token itself and does not rely on an earlier reset_link_is_live.
 */
#include "auth/core/password_reset.h"

#include "auth/core/credentials.h"
#include "auth/db/email_tokens.h"
#include "auth/db/users.h"

namespace quarn::auth {

ResetOutcome request_password_reset(AuthState& state, std::string_view address) {
  auto user = db::find_user_by_email(*state.pool, normalize_email(address));
  // The outer test is a failed lookup, the inner one an address without an account; both give the
  // default NoAccount.
  if (!user || !*user) return {};
  const db::UserRow& row = **user;
  if (!row.password_hash) return {ResetOutcome::Kind::GoogleOnly, row.email, {}};
  std::string token = new_token();
  const int64_t now = state.now();
  if (!db::insert_email_token(*state.pool, row.id, db::TokenPurpose::Reset, hash_token(token), now,
                              now + kResetLinkSeconds))
    return {};
  return {ResetOutcome::Kind::LinkIssued, row.email, std::move(token)};
}

bool reset_link_is_live(AuthState& state, std::string_view token) {
  // The expiry is exclusive: a link issued at 1000 expires at 4600, so it is live at 4599 and dead
  // at 4600.
  auto found = state.pool->execute(
      "SELECT 1 FROM email_tokens WHERE token_hash = ? AND purpose = ? AND used_at IS NULL "
      "AND expires_at > ?",
      {hash_token(token), db::purpose_word(db::TokenPurpose::Reset), state.now()});
  return found && !found->rows.empty();
}

Result<db::UserRow, AuthError> complete_password_reset(AuthState& state, std::string_view token,
                                                       std::string_view new_password) {
  if (auto ok = validate_password(new_password); !ok) return err(std::move(ok).error());
  const int64_t now = state.now();
  db::Pool& pool = *state.pool;
  // Spent before the costly hash, so a dead link costs no hashing.
  auto owner = db::consume_email_token(pool, hash_token(token), db::TokenPurpose::Reset, now);
  if (!owner) return err(storage_error(std::move(owner).error()));
  if (!*owner)
    return err(AuthError::validation(
        "This link has expired or has already been used. Please request a new one."));
  const uint64_t user_id = **owner;

  auto hash = hash_password(new_password);
  if (!hash) return err(std::move(hash).error());
  auto updated = pool.execute("UPDATE users SET password_hash = ? WHERE id = ?", {*hash, user_id});
  if (!updated) return err(storage_error(std::move(updated).error()));

  // The reset stands even when one of these three cannot be done.
  (void)pool.execute(
      "UPDATE email_tokens SET used_at = ? WHERE user_id = ? AND purpose = ? AND used_at IS NULL",
      {now, user_id, db::purpose_word(db::TokenPurpose::Reset)});
  (void)pool.execute("DELETE FROM sessions WHERE user_id = ?", {user_id});
  // Whoever could open the link reads the address's mail.
  (void)db::mark_email_verified(pool, user_id, now);

  // Read again after the update so the row carries the new hash: issue_session compares
  // password_hash and would refuse a row read earlier.
  auto user = db::find_user_by_id(pool, user_id);
  if (!user) return err(storage_error(std::move(user).error()));
  if (!*user) return err(AuthError::internal("reset user vanished"));
  return std::move(**user);
}

}  // namespace quarn::auth
