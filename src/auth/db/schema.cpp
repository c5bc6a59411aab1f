#include "auth/db/schema.h"

#include <algorithm>
#include <array>
#include <map>
#include <string>

#include "auth/db/connect_options.h"

namespace quarn::db {
namespace {

// Every table is utf8mb4. Keys that must tell every text apart compare bytes, with a collation
// that pads nothing: the default one treats "müller@x" and "muller@x" (and letter cases) as the
// same text, which would let one person reach another's account, and the plain binary one still
// ignores trailing spaces, so that a scan "abc " replaced the scan "abc". The token hashes are
// always 64 hex digits of our own making (of whatever text was sent), so padding cannot merge
// two of them. The expiry keys serve the sweep of expired rows.
constexpr std::array<std::string_view, 4> kCreateTables = {
    R"(CREATE TABLE IF NOT EXISTS `users` (
  `id` BIGINT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY,
  `email` VARCHAR(320) NOT NULL,
  `email_normalized` VARCHAR(320) COLLATE utf8mb4_nopad_bin NOT NULL,
  `display_name` VARCHAR(120) NOT NULL,
  `password_hash` VARCHAR(255) NULL,
  `provider` ENUM('local','google') NOT NULL DEFAULT 'local',
  `google_sub` VARCHAR(255) COLLATE utf8mb4_nopad_bin NULL,
  `avatar_url` VARCHAR(1024) NULL,
  `created_at` BIGINT NOT NULL,
  `last_login_at` BIGINT NULL,
  UNIQUE KEY `uq_email_norm` (`email_normalized`),
  UNIQUE KEY `uq_google_sub` (`google_sub`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4)",
    R"(CREATE TABLE IF NOT EXISTS `sessions` (
  `id` BIGINT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY,
  `user_id` BIGINT UNSIGNED NOT NULL,
  `token_hash` CHAR(64) COLLATE utf8mb4_bin NOT NULL,
  `created_at` BIGINT NOT NULL,
  `expires_at` BIGINT NOT NULL,
  `user_agent` VARCHAR(255) NULL,
  UNIQUE KEY `uq_token` (`token_hash`),
  KEY `idx_user` (`user_id`),
  KEY `idx_expires` (`expires_at`),
  CONSTRAINT `fk_sessions_user` FOREIGN KEY (`user_id`) REFERENCES `users`(`id`) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4)",
    R"(CREATE TABLE IF NOT EXISTS `scans` (
  `id` BIGINT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY,
  `user_id` BIGINT UNSIGNED NOT NULL,
  `scan_key` VARCHAR(64) COLLATE utf8mb4_nopad_bin NOT NULL,
  `repo_name` VARCHAR(255) NOT NULL,
  `repo_path` VARCHAR(1024) NOT NULL,
  `head_branch` VARCHAR(255) NOT NULL,
  `scanned_at` BIGINT NOT NULL,
  `analyzed_commits` INT UNSIGNED NOT NULL,
  `code_only` TINYINT(1) NOT NULL,
  `duration_ms` BIGINT UNSIGNED NOT NULL,
  `critical` INT UNSIGNED NOT NULL,
  `high` INT UNSIGNED NOT NULL,
  `medium` INT UNSIGNED NOT NULL,
  `low` INT UNSIGNED NOT NULL,
  `tracked_files` INT UNSIGNED NOT NULL,
  `report_json` LONGTEXT NOT NULL,
  `created_at` BIGINT NOT NULL,
  `report_layout_bytes` BIGINT UNSIGNED NULL,
  `report_layout_lines` BIGINT UNSIGNED NULL,
  UNIQUE KEY `uq_user_scan` (`user_id`, `scan_key`),
  KEY `idx_user_time` (`user_id`, `scanned_at`),
  CONSTRAINT `fk_scans_user` FOREIGN KEY (`user_id`) REFERENCES `users`(`id`) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4)",
    R"(CREATE TABLE IF NOT EXISTS `email_tokens` (
  `id` BIGINT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY,
  `user_id` BIGINT UNSIGNED NOT NULL,
  `purpose` ENUM('reset','verify') NOT NULL,
  `token_hash` CHAR(64) COLLATE utf8mb4_bin NOT NULL,
  `created_at` BIGINT NOT NULL,
  `expires_at` BIGINT NOT NULL,
  `used_at` BIGINT NULL,
  UNIQUE KEY `uq_email_token` (`token_hash`),
  KEY `idx_user_purpose` (`user_id`, `purpose`),
  KEY `idx_expires` (`expires_at`),
  KEY `idx_used` (`used_at`),
  CONSTRAINT `fk_email_tokens_user` FOREIGN KEY (`user_id`) REFERENCES `users`(`id`) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4)",
};

// What databases made before need: the key columns' collation, and the sweep's keys.
struct ExactColumn {
  std::string_view table;
  std::string_view column;
  std::string_view definition;
};
constexpr std::string_view kExactCollation = "utf8mb4_nopad_bin";
constexpr std::array<ExactColumn, 3> kExactColumns = {{
    {"users", "email_normalized",
     "VARCHAR(320) CHARACTER SET utf8mb4 COLLATE utf8mb4_nopad_bin NOT NULL"},
    {"users", "google_sub", "VARCHAR(255) CHARACTER SET utf8mb4 COLLATE utf8mb4_nopad_bin NULL"},
    {"scans", "scan_key", "VARCHAR(64) CHARACTER SET utf8mb4 COLLATE utf8mb4_nopad_bin NOT NULL"},
}};
struct TableKey {
  std::string_view table;
  std::string_view key;
  std::string_view columns;
};
constexpr std::array<TableKey, 3> kSweepKeys = {{
    {"sessions", "idx_expires", "(`expires_at`)"},
    {"email_tokens", "idx_expires", "(`expires_at`)"},
    {"email_tokens", "idx_used", "(`used_at`)"},
}};

// For each table that lacks something, the clauses of the one ALTER TABLE that mends it.
Result<std::map<std::string, std::string, std::less<>>, db::Error> missing_upgrades(
    db::Pool& pool) {
  auto columns = pool.execute(
      "SELECT table_name AS t, column_name AS c, collation_name AS coll FROM "
      "information_schema.columns WHERE table_schema = DATABASE() AND table_name IN ('users', "
      "'scans')",
      {});
  if (!columns) return err(std::move(columns).error());
  auto keys = pool.execute(
      "SELECT DISTINCT table_name AS t, index_name AS k FROM information_schema.statistics WHERE "
      "table_schema = DATABASE() AND table_name IN ('sessions', 'email_tokens')",
      {});
  if (!keys) return err(std::move(keys).error());

  std::map<std::string, std::string, std::less<>> clauses;
  auto add = [&](std::string_view table, std::string clause) {
    std::string& all = clauses[std::string(table)];
    all.append(all.empty() ? "" : ", ").append(clause);
  };
  auto is = [](const db::Row& row, std::string_view column, std::string_view value) {
    auto text = row.optional_text(column);
    return text && *text == value;
  };
  for (const ExactColumn& c : kExactColumns) {
    for (const db::Row& row : columns->rows) {
      if (is(row, "t", c.table) && is(row, "c", c.column) && !is(row, "coll", kExactCollation))
        add(c.table, "MODIFY `" + std::string(c.column) + "` " + std::string(c.definition));
    }
  }
  for (const TableKey& k : kSweepKeys) {
    bool found = std::any_of(keys->rows.begin(), keys->rows.end(), [&](const db::Row& row) {
      return is(row, "t", k.table) && is(row, "k", k.key);
    });
    // IF NOT EXISTS: another server migrating at the same moment may have added it since.
    if (!found)
      add(k.table, "ADD KEY IF NOT EXISTS `" + std::string(k.key) + "` " + std::string(k.columns));
  }
  return clauses;
}

}  // namespace

Result<void, db::Error> upgrade_keys(db::Pool& pool) {
  auto upgrades = missing_upgrades(pool);
  if (!upgrades) return err(std::move(upgrades).error());
  for (const auto& [table, clauses] : *upgrades) {
    auto lease = pool.acquire();
    if (!lease) return err(std::move(lease).error());
    // A finer collation keeps every stored row: texts it tells apart were distinct before.
    if (auto altered = (*lease)->run("ALTER TABLE `" + table + "` " + clauses); !altered)
      return altered;
  }
  return {};
}

Result<void, db::Error> add_column_if_missing(db::Pool& pool, std::string_view table,
                                              std::string_view column,
                                              std::string_view definition) {
  auto found = pool.execute(
      "SELECT 1 FROM information_schema.columns WHERE table_schema = DATABASE() AND "
      "table_name = ? AND column_name = ?",
      {table, column});
  if (!found) return err(std::move(found).error());
  if (!found->rows.empty()) return {};
  auto lease = pool.acquire();
  if (!lease) return err(std::move(lease).error());
  std::string alter = "ALTER TABLE ";
  alter.append(table).append(" ADD COLUMN ").append(column).append(" ").append(definition);
  auto altered = (*lease)->run(alter);
  // Another server starting on the same database may add the column between the check and
  // this statement; the column is then there, which is all this asks.
  constexpr unsigned kDuplicateColumn = 1060;
  if (!altered && altered.error().kind == db::Error::Kind::Server &&
      altered.error().code == kDuplicateColumn)
    return {};
  return altered;
}

Result<std::shared_ptr<db::Pool>, db::Error> connect_and_migrate(std::string_view database_url) {
  auto options = db::parse_database_url(database_url);
  if (!options) return err(std::move(options).error());
  auto pool = db::Pool::create(std::move(*options));
  {
    auto first = pool->acquire();
    if (!first) return err(std::move(first).error());
  }
  for (std::string_view create : kCreateTables) {
    auto lease = pool->acquire();
    if (!lease) return err(std::move(lease).error());
    if (auto done = (*lease)->run(create); !done) return err(std::move(done).error());
  }
  if (auto added = add_column_if_missing(*pool, "users", "email_verified_at", "BIGINT NULL");
      !added)
    return err(std::move(added).error());
  // The size of each report laid out, which gives the export's length before its first byte
  // (stored with every upload; rows of before stay NULL until an export measures them).
  for (const char* column : {"report_layout_bytes", "report_layout_lines"}) {
    if (auto added = add_column_if_missing(*pool, "scans", column, "BIGINT UNSIGNED NULL"); !added)
      return err(std::move(added).error());
  }
  if (auto upgraded = upgrade_keys(*pool); !upgraded) return err(std::move(upgraded).error());
  return pool;
}

}  // namespace quarn::db
