#pragma once
// The account service's tables (users, sessions, scans, email_tokens) and their migration.
#include <memory>
#include <string_view>

#include "auth/db/error.h"
#include "auth/db/pool.h"
#include "common/result.h"

namespace quarn::db {

// Opens the pool on the URL (one connection is opened and given back before anything else is
// sent), creates the missing tables, adds users.email_verified_at and the two columns of a
// report's laid-out size (scans.report_layout_bytes and report_layout_lines) when they are
// missing and upgrades the keys of a database made before (upgrade_keys). Nothing is printed; the
// error never holds the URL.
Result<std::shared_ptr<db::Pool>, db::Error> connect_and_migrate(std::string_view database_url);

// Gives the key columns (users.email_normalized, users.google_sub, scans.scan_key) the byte-wise
// collation that pads nothing, and sessions and email_tokens the keys of the expiry sweep, where
// a database lacks them; every stored row stays. Sends no ALTER when nothing is missing.
Result<void, db::Error> upgrade_keys(db::Pool& pool);

// Adds a column at the end of a table unless the current database already has it. The three
// texts are fixed in the program and are inserted into the statement as they are.
Result<void, db::Error> add_column_if_missing(db::Pool& pool, std::string_view table,
                                              std::string_view column, std::string_view definition);

}  // namespace quarn::db
