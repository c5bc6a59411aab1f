#pragma once
// Rows that no longer count for anything: sessions past their end, and e-mail link tokens that
// were spent or have expired. They are deleted in batches, each one short statement, so that no
// request waits long behind a deletion for a table or a connection.
#include <cstddef>
#include <cstdint>

#include "auth/db/error.h"
#include "auth/db/pool.h"
#include "common/result.h"

namespace quarn::db {

inline constexpr std::size_t kExpiredRowBatch = 500;

// The statements of one batch, with `now` bound. Each finds its rows through a key
// (sessions.idx_expires; email_tokens.idx_used and idx_expires), not by reading the table.
inline constexpr const char* kDeleteExpiredSessions =
    "DELETE FROM sessions WHERE expires_at <= ? LIMIT 500";
inline constexpr const char* kDeleteSpentEmailTokens =
    "DELETE FROM email_tokens WHERE used_at IS NOT NULL OR expires_at <= ? LIMIT 500";

// At most kExpiredRowBatch sessions whose end (expires_at) is at or before `now`; the number
// deleted.
Result<uint64_t, db::Error> delete_expired_sessions(db::Pool& pool, int64_t now);
// At most kExpiredRowBatch e-mail link tokens that were used or voided (used_at set), or whose
// end is at or before `now`; the number deleted.
Result<uint64_t, db::Error> delete_spent_email_tokens(db::Pool& pool, int64_t now);

}  // namespace quarn::db
