#pragma once
// The account service's tables (users, sessions, scans, email_tokens) and their migration.
#include <memory>
#include <string_view>

#include "auth/db/error.h"
#include "auth/db/pool.h"
#include "common/result.h"

namespace quarn::auth {

// Opens the pool on the URL (one connection is opened and given back before anything else is
// sent), creates the missing tables and adds users.email_verified_at when it is missing.
// Nothing is printed; the error never holds the URL.
Result<std::shared_ptr<db::Pool>, db::Error> connect_and_migrate(std::string_view database_url);

// Adds a column at the end of a table unless the current database already has it. The three
// texts are fixed in the program and are inserted into the statement as they are.
Result<void, db::Error> add_column_if_missing(db::Pool& pool, std::string_view table,
                                              std::string_view column, std::string_view definition);

}  // namespace quarn::auth
