#pragma once
// Single-statement reads and writes of the users table. Each borrows a pooled connection for its
// one statement; a failure is the client's error, unchanged. Addresses are looked up only in
// their normalised form (normalize_email).
#include <cstdint>
#include <optional>
#include <string_view>

#include "auth/db/error.h"
#include "auth/db/pool.h"
#include "auth/db/rows.h"
#include "common/result.h"

namespace quarn::db {

Result<std::optional<UserRow>, db::Error> find_user_by_email(db::Pool& pool,
                                                             std::string_view normalized);
Result<std::optional<UserRow>, db::Error> find_user_by_id(db::Pool& pool, uint64_t id);
Result<std::optional<UserRow>, db::Error> find_user_by_google_sub(db::Pool& pool,
                                                                  std::string_view subject);
// Succeed also when no account has the id.
Result<void, db::Error> touch_last_login(db::Pool& pool, uint64_t id, int64_t now);
// Keeps the time of the first confirmation.
Result<void, db::Error> mark_email_verified(db::Pool& pool, uint64_t id, int64_t now);

}  // namespace quarn::db
