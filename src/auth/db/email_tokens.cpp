#include "auth/db/email_tokens.h"

namespace quarn::db {

std::string_view purpose_word(TokenPurpose purpose) {
  return purpose == TokenPurpose::Reset ? "reset" : "verify";
}

Result<void, db::Error> insert_email_token(db::Pool& pool, uint64_t user_id, TokenPurpose purpose,
                                           std::string_view token_hash, int64_t created_at,
                                           int64_t expires_at) {
  auto inserted = pool.execute(
      "INSERT INTO email_tokens (user_id, purpose, token_hash, created_at, expires_at) "
      "VALUES (?, ?, ?, ?, ?)",
      {user_id, purpose_word(purpose), token_hash, created_at, expires_at});
  if (!inserted) return err(std::move(inserted).error());
  return {};
}

Result<std::optional<uint64_t>, db::Error> consume_email_token(db::Pool& pool,
                                                               std::string_view token_hash,
                                                               TokenPurpose purpose, int64_t now) {
  auto spent = pool.execute(
      "UPDATE email_tokens SET used_at = ? WHERE token_hash = ? AND purpose = ? "
      "AND used_at IS NULL AND expires_at > ?",
      {now, token_hash, purpose_word(purpose), now});
  if (!spent) return err(std::move(spent).error());
  if (spent->affected_rows == 0) return std::optional<uint64_t>();
  auto owner = pool.execute("SELECT user_id FROM email_tokens WHERE token_hash = ?", {token_hash});
  if (!owner) return err(std::move(owner).error());
  if (owner->rows.empty()) return std::optional<uint64_t>();
  auto id = owner->rows.front().u64("user_id");
  if (!id) return err(std::move(id).error());
  return std::optional<uint64_t>(*id);
}

}  // namespace quarn::db
