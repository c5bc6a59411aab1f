#include "auth/db/expired_rows.h"

namespace quarn::db {

// The batch size stands in the statements as a number: kExpiredRowBatch.
static_assert(kExpiredRowBatch == 500);

Result<uint64_t, db::Error> delete_expired_sessions(db::Pool& pool, int64_t now) {
  auto deleted = pool.execute(kDeleteExpiredSessions, {now});
  if (!deleted) return err(std::move(deleted).error());
  return deleted->affected_rows;
}

Result<uint64_t, db::Error> delete_spent_email_tokens(db::Pool& pool, int64_t now) {
  auto deleted = pool.execute(kDeleteSpentEmailTokens, {now});
  if (!deleted) return err(std::move(deleted).error());
  return deleted->affected_rows;
}

}  // namespace quarn::db
