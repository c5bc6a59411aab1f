#include "auth/core/sessions.h"

#include "auth/core/credentials.h"
#include "auth/core/profile.h"
#include "auth/db/users.h"

namespace quarn::auth {

Result<std::string, AuthError> issue_session(AuthState& state, const db::UserRow& user) {
  std::string token = new_token();
  const int64_t now = state.now();
  // Issued only while the account still has the password the caller read with it: a sign-in
  // whose password check began before a Google link took an unconfirmed address's password away
  // must not add a session after the link ended the others.
  auto inserted = state.pool->execute(
      "INSERT INTO sessions (user_id, token_hash, created_at, expires_at) "
      "SELECT id, ?, ?, ? FROM users WHERE id = ? AND password_hash <=> ?",
      {hash_token(token), now, now + kSessionSeconds, user.id, user.password_hash});
  if (!inserted) return err(storage_error(std::move(inserted).error()));
  if (inserted->affected_rows == 0) return err(AuthError::invalid_credentials());
  // The session stands even when the sign-in time cannot be recorded.
  (void)db::touch_last_login(*state.pool, user.id, now);
  return token;
}

Result<std::optional<records::UserProfile>, AuthError> find_session_user(AuthState& state,
                                                                         std::string_view token) {
  auto found = state.pool->execute(
      "SELECT u.id, u.email, u.display_name, u.provider, u.avatar_url, u.password_hash "
      "FROM sessions s JOIN users u ON u.id = s.user_id "
      "WHERE s.token_hash = ? AND s.expires_at > ?",
      {hash_token(token), state.now()});
  if (!found) return err(storage_error(std::move(found).error()));
  if (found->rows.empty()) return std::optional<records::UserProfile>();
  auto user = db::decode_user_row(found->rows.front());
  if (!user) return err(storage_error(std::move(user).error()));
  return std::optional<records::UserProfile>(clone_user(*user));
}

std::optional<records::UserProfile> user_for_token(AuthState& state, std::string_view token) {
  return find_session_user(state, token).value_or(std::nullopt);
}

Result<void, AuthError> revoke_session(AuthState& state, std::string_view token) {
  auto deleted =
      state.pool->execute("DELETE FROM sessions WHERE token_hash = ?", {hash_token(token)});
  if (!deleted) return err(storage_error(std::move(deleted).error()));
  return {};
}

}  // namespace quarn::auth
