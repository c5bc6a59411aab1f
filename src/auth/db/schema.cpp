#include "auth/db/schema.h"

#include <array>
#include <string>

#include "auth/db/connect_options.h"

namespace quarn::auth {
namespace {

// Every table is utf8mb4. Keys that must tell every character apart use the binary collation:
// the default one treats "müller@x" and "muller@x" (and letter cases) as the same text, which
// would let one person reach another's account or session.
constexpr std::array<std::string_view, 4> kCreateTables = {
    R"(CREATE TABLE IF NOT EXISTS `users` (
  `id` BIGINT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY,
  `email` VARCHAR(320) NOT NULL,
  `email_normalized` VARCHAR(320) COLLATE utf8mb4_bin NOT NULL,
  `display_name` VARCHAR(120) NOT NULL,
  `password_hash` VARCHAR(255) NULL,
  `provider` ENUM('local','google') NOT NULL DEFAULT 'local',
  `google_sub` VARCHAR(255) COLLATE utf8mb4_bin NULL,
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
  CONSTRAINT `fk_sessions_user` FOREIGN KEY (`user_id`) REFERENCES `users`(`id`) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4)",
    R"(CREATE TABLE IF NOT EXISTS `scans` (
  `id` BIGINT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY,
  `user_id` BIGINT UNSIGNED NOT NULL,
  `scan_key` VARCHAR(64) COLLATE utf8mb4_bin NOT NULL,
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
  CONSTRAINT `fk_email_tokens_user` FOREIGN KEY (`user_id`) REFERENCES `users`(`id`) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4)",
};

}  // namespace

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
  return pool;
}

}  // namespace quarn::auth
