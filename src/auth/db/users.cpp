/*
 * Finds one account by id, normalized email or Google subject, and stamps logins and email
 * verification. The lookups share a column list and a helper and differ only in the condition they
 * append.
 */
#include "auth/db/users.h"

namespace quarn::db {
namespace {

constexpr std::string_view kUserColumns =
    "SELECT id, email, display_name, provider, avatar_url, password_hash FROM users WHERE ";

// An empty optional means no such user; an error means the statement or the decoding failed. The
// first row is enough because each key searched by is unique in the table.
Result<std::optional<UserRow>, db::Error> find_one(db::Pool& pool, std::string_view sql,
                                                   db::Param key) {
  auto result = pool.execute(sql, {key});
  if (!result) return err(std::move(result).error());
  if (result->rows.empty()) return std::optional<UserRow>();
  auto user = decode_user_row(result->rows.front());
  if (!user) return err(std::move(user).error());
  return std::optional<UserRow>(std::move(*user));
}

// Checks only that the statement ran, so an update matching no row also succeeds.
Result<void, db::Error> done(Result<db::QueryResult, db::Error> r) {
  if (!r) return err(std::move(r).error());
  return {};
}

}  // namespace

Result<std::optional<UserRow>, db::Error> find_user_by_email(db::Pool& pool,
                                                             std::string_view normalized) {
  static const std::string sql = std::string(kUserColumns) + "email_normalized = ?";
  return find_one(pool, sql, normalized);
}

Result<std::optional<UserRow>, db::Error> find_user_by_id(db::Pool& pool, uint64_t id) {
  static const std::string sql = std::string(kUserColumns) + "id = ?";
  return find_one(pool, sql, id);
}

Result<std::optional<UserRow>, db::Error> find_user_by_google_sub(db::Pool& pool,
                                                                  std::string_view subject) {
  // Rows with a NULL google_sub never match, as NULL equals nothing in SQL.
  static const std::string sql = std::string(kUserColumns) + "google_sub = ?";
  return find_one(pool, sql, subject);
}

Result<void, db::Error> touch_last_login(db::Pool& pool, uint64_t id, int64_t now) {
  return done(pool.execute("UPDATE users SET last_login_at = ? WHERE id = ?", {now, id}));
}

Result<void, db::Error> mark_email_verified(db::Pool& pool, uint64_t id, int64_t now) {
  // IS NULL keeps the first verification time: after a call at 100, one at 200 changes nothing.
  return done(pool.execute(
      "UPDATE users SET email_verified_at = ? WHERE id = ? AND email_verified_at IS NULL",
      {now, id}));
}

}  // namespace quarn::db
