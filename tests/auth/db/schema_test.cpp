// The migration against the real server.
#include "auth/db/schema.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "auth/db/expired_rows.h"
#include "auth/db/text_columns.h"
#include "db/fresh_database.h"

namespace quarn::auth {
namespace {

using Rows = test::FreshDatabase::Rows;

// Status counters belong to a connection, so the answer describes only the one the pool hands out
// for this statement. Any failure gives "?", which equals no expected count and so fails the
// caller's comparison.
std::string session_status(db::Pool& pool, const char* name) {
  auto r = pool.execute(std::string("SHOW SESSION STATUS LIKE '") + name + "'", {});
  if (!r || r->rows.empty()) return "?";
  return r->rows[0].text("Value").value_or("?");
}

// Unlike a fixture that migrates in SetUp, this one leaves the database empty, so each test
// chooses what connect_and_migrate finds there. Checks mostly go through db_ and not through the
// pool under test.
class Schema : public ::testing::Test {
 protected:
  // Without a GROUP BY the query gives one row even when there are no tables; GROUP_CONCAT is then
  // NULL, which becomes the empty string. The ORDER BY makes the list comparable as a single text.
  std::string tables() {
    auto rows = db_.query(
        "SELECT GROUP_CONCAT(table_name ORDER BY table_name) FROM "
        "information_schema.tables WHERE table_schema = DATABASE()");
    return rows[0][0].value_or("");
  }
  test::FreshDatabase db_;
};

TEST_F(Schema, AnEmptyDatabaseGetsTheFourTables) {
  auto pool = db::connect_and_migrate(db_.url());
  ASSERT_TRUE(pool.ok()) << pool.error().text();
  EXPECT_EQ(tables(), "email_tokens,scans,sessions,users");

  // Descending position with LIMIT 1 picks the last column of the table, which is where a column
  // added by ALTER TABLE lands unless told otherwise.
  Rows last = db_.query(
      "SELECT column_name, column_type, is_nullable FROM information_schema.columns WHERE "
      "table_schema = DATABASE() AND table_name = 'users' ORDER BY ordinal_position DESC LIMIT 1");
  EXPECT_EQ(last[0],
            (std::vector<test::FreshDatabase::Cell>{"email_verified_at", "bigint(20)", "YES"}));

  // Keys that must tell every text apart compare bytes, padding nothing; the token hashes are
  // fixed-width hex. Every table is utf8mb4 InnoDB.
  Rows binary = db_.query(
      "SELECT CONCAT(table_name, '.', column_name), collation_name FROM information_schema.columns "
      "WHERE table_schema = DATABASE() AND collation_name LIKE '%bin' ORDER BY 1");
  EXPECT_EQ(binary, (Rows{{"email_tokens.token_hash", "utf8mb4_bin"},
                          {"scans.scan_key", "utf8mb4_nopad_bin"},
                          {"sessions.token_hash", "utf8mb4_bin"},
                          {"users.email_normalized", "utf8mb4_nopad_bin"},
                          {"users.google_sub", "utf8mb4_nopad_bin"}}));
  EXPECT_EQ(db_.value("SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = "
                      "DATABASE() AND engine = 'InnoDB' AND table_collation LIKE 'utf8mb4%'"),
            "4");
  // Number columns have no character set and are left out by the NULL test.
  EXPECT_EQ(db_.value("SELECT COUNT(*) FROM information_schema.columns WHERE table_schema = "
                      "DATABASE() AND character_set_name IS NOT NULL AND character_set_name <> "
                      "'utf8mb4'"),
            "0");
}

// The service checks outside texts against these widths before storing them; they must be the
// tables' own.
TEST_F(Schema, TheTextColumnWidthsAreTheTablesOwn) {
  ASSERT_TRUE(db::connect_and_migrate(db_.url()).ok());
  // character_maximum_length counts characters, not bytes, so the widths in kTextColumns are in
  // characters too.
  for (const db::TextColumn& c : db::kTextColumns) {
    EXPECT_EQ(
        db_.value("SELECT character_maximum_length FROM information_schema.columns WHERE "
                  "table_schema = DATABASE() AND table_name = '" +
                  std::string(c.table) + "' AND column_name = '" + std::string(c.column) + "'"),
        std::to_string(c.width))
        << c.table << "." << c.column;
  }
}

TEST_F(Schema, ASecondRunSendsNoAlter) {
  auto first = db::connect_and_migrate(db_.url());
  ASSERT_TRUE(first.ok());
  // Sequential statements reuse the pool's one connection, so its counters cover the run.
  EXPECT_EQ(session_status(**first, "Com_alter_table"), "1");
  auto second = db::connect_and_migrate(db_.url());
  ASSERT_TRUE(second.ok());
  // A second connection would keep counters of its own, and the two counts below would no longer
  // cover the whole run.
  EXPECT_EQ((*second)->stats().open, 1u);
  // The four CREATE TABLE statements are sent on every start, so they must succeed when the tables
  // are already there. Only the ALTER depends on what the database lacks.
  EXPECT_EQ(session_status(**second, "Com_create_table"), "4");
  EXPECT_EQ(session_status(**second, "Com_alter_table"), "0");
}

// Servers started together on a fresh database (two desktop programs starting their local
// server at once) all come up: whoever adds the column second finds it there.
TEST_F(Schema, ServersMigratingOneDatabaseTogetherAllSucceed) {
  constexpr int kServers = 6;
  // Serves as a starting gate: each thread adds one and spins until all six have arrived, so the
  // migrations overlap as closely as possible.
  std::atomic<int> ready{0};
  // Sized before the threads start, and each thread writes only the element of its own index, so
  // no lock is needed.
  std::vector<std::string> failures(kServers);
  std::vector<std::thread> servers;
  for (int i = 0; i < kServers; ++i) {
    // The index is copied because the loop changes it; the rest is taken by reference and outlives
    // the threads, which are joined below.
    servers.emplace_back([&, i] {
      ready.fetch_add(1);
      while (ready.load() < kServers) std::this_thread::yield();
      auto pool = db::connect_and_migrate(db_.url());
      if (!pool) failures[i] = pool.error().text();
    });
  }
  for (std::thread& t : servers) t.join();
  // Comparing with six empty strings makes a failure print the error text of each server that did
  // not come up.
  EXPECT_EQ(failures, std::vector<std::string>(kServers));
  EXPECT_EQ(tables(), "email_tokens,scans,sessions,users");
}

TEST_F(Schema, ALegacyUsersTableGetsTheColumnAndOnlyThisDatabaseCounts) {
  // A users table without email_verified_at and without collations of its own on the key columns.
  const char* legacy =
      "CREATE TABLE users (id BIGINT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY, email "
      "VARCHAR(320) NOT NULL, email_normalized VARCHAR(320) NOT NULL, display_name VARCHAR(120) "
      "NOT NULL, password_hash VARCHAR(255) NULL, provider ENUM('local','google') NOT NULL "
      "DEFAULT 'local', google_sub VARCHAR(255) NULL, avatar_url VARCHAR(1024) NULL, created_at "
      "BIGINT NOT NULL, last_login_at BIGINT NULL, UNIQUE KEY uq_email_norm (email_normalized), "
      "UNIQUE KEY uq_google_sub (google_sub)) ENGINE=InnoDB";
  db_.exec(legacy);
  db_.exec(
      "INSERT INTO users (email, email_normalized, display_name, created_at) "
      "VALUES ('old@x', 'old@x', 'Old', 5)");
  // Another database of the same server whose users table already has the column.
  test::FreshDatabase other;
  other.exec(legacy);
  // If the migration looked for the column in information_schema without limiting the search to
  // its own database, it would find this one and skip the ALTER that db_ needs.
  other.exec("ALTER TABLE users ADD COLUMN email_verified_at BIGINT NULL");

  auto pool = db::connect_and_migrate(db_.url());
  ASSERT_TRUE(pool.ok()) << pool.error().text();
  // Shows two things at once: the old row is still there, and the new column reads NULL for it, so
  // an existing user counts as unconfirmed.
  EXPECT_EQ(db_.value("SELECT COUNT(*) FROM users WHERE email_verified_at IS NULL"), "1");
  EXPECT_EQ(db_.value("SELECT column_name FROM information_schema.columns WHERE table_schema = "
                      "DATABASE() AND table_name = 'users' ORDER BY ordinal_position DESC LIMIT 1"),
            "email_verified_at");
  EXPECT_EQ(tables(), "email_tokens,scans,sessions,users");
}

// The tables as this service made them before its keys padded nothing and before the sweep's
// keys.
constexpr const char* kPaddingTables[] = {
    "CREATE TABLE users (id BIGINT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY, email "
    "VARCHAR(320) NOT NULL, email_normalized VARCHAR(320) COLLATE utf8mb4_bin NOT NULL, "
    "display_name VARCHAR(120) NOT NULL, password_hash VARCHAR(255) NULL, provider "
    "ENUM('local','google') NOT NULL DEFAULT 'local', google_sub VARCHAR(255) COLLATE utf8mb4_bin "
    "NULL, avatar_url VARCHAR(1024) NULL, created_at BIGINT NOT NULL, last_login_at BIGINT NULL, "
    "email_verified_at BIGINT NULL, UNIQUE KEY uq_email_norm (email_normalized), UNIQUE KEY "
    "uq_google_sub (google_sub)) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4",
    "CREATE TABLE sessions (id BIGINT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY, user_id "
    "BIGINT UNSIGNED NOT NULL, token_hash CHAR(64) COLLATE utf8mb4_bin NOT NULL, created_at "
    "BIGINT NOT NULL, expires_at BIGINT NOT NULL, user_agent VARCHAR(255) NULL, UNIQUE KEY "
    "uq_token (token_hash), KEY idx_user (user_id), CONSTRAINT fk_sessions_user FOREIGN KEY "
    "(user_id) REFERENCES users(id) ON DELETE CASCADE) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4",
    "CREATE TABLE scans (id BIGINT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY, user_id BIGINT "
    "UNSIGNED NOT NULL, scan_key VARCHAR(64) COLLATE utf8mb4_bin NOT NULL, repo_name VARCHAR(255) "
    "NOT NULL, repo_path VARCHAR(1024) NOT NULL, head_branch VARCHAR(255) NOT NULL, scanned_at "
    "BIGINT NOT NULL, analyzed_commits INT UNSIGNED NOT NULL, code_only TINYINT(1) NOT NULL, "
    "duration_ms BIGINT UNSIGNED NOT NULL, critical INT UNSIGNED NOT NULL, high INT UNSIGNED NOT "
    "NULL, medium INT UNSIGNED NOT NULL, low INT UNSIGNED NOT NULL, tracked_files INT UNSIGNED "
    "NOT NULL, report_json LONGTEXT NOT NULL, created_at BIGINT NOT NULL, UNIQUE KEY "
    "uq_user_scan (user_id, scan_key), KEY idx_user_time (user_id, scanned_at), CONSTRAINT "
    "fk_scans_user FOREIGN KEY (user_id) REFERENCES users(id) ON DELETE CASCADE) ENGINE=InnoDB "
    "DEFAULT CHARSET=utf8mb4",
    "CREATE TABLE email_tokens (id BIGINT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY, user_id "
    "BIGINT UNSIGNED NOT NULL, purpose ENUM('reset','verify') NOT NULL, token_hash CHAR(64) "
    "COLLATE utf8mb4_bin NOT NULL, created_at BIGINT NOT NULL, expires_at BIGINT NOT NULL, "
    "used_at BIGINT NULL, UNIQUE KEY uq_email_token (token_hash), KEY idx_user_purpose (user_id, "
    "purpose), CONSTRAINT fk_email_tokens_user FOREIGN KEY (user_id) REFERENCES users(id) ON "
    "DELETE CASCADE) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4",
};

// A database made before keeps every row through the upgrade, after which ids and addresses
// that differ only by trailing spaces are distinct keys; a second start changes nothing.
TEST_F(Schema, TheKeyUpgradeKeepsEveryRowAndTellsTrailingSpacesApart) {
  // The order of the array matters: users comes first because the other three tables have foreign
  // keys to it.
  for (const char* create : kPaddingTables) db_.exec(create);
  // In a new table these rows get the ids 1 and 2, which the inserts below use as user_id.
  db_.exec(
      "INSERT INTO users (email, email_normalized, display_name, google_sub, created_at) VALUES "
      "('A@x', 'a@x', 'A', 'sub', 1), ('B@x', 'b@x', 'B', NULL, 2)");
  const std::string scan =
      "INSERT INTO scans (user_id, scan_key, repo_name, repo_path, head_branch, scanned_at, "
      "analyzed_commits, code_only, duration_ms, critical, high, medium, low, tracked_files, "
      "report_json, created_at) VALUES ";
  // Key 'abc' appears under both users, which the unique key on (user_id, scan_key) allows. One
  // report is 100,000 characters long, so that a large value also goes through the rebuild of the
  // table.
  db_.exec(scan +
           "(1, 'abc', 'r1', '/r1', 'main', 5, 1, 1, 2, 0, 0, 0, 0, 3, REPEAT('x', 100000), 6), "
           "(1, 'abd', 'r2', '/r2', 'main', 5, 1, 0, 2, 1, 2, 3, 4, 3, '{}', 6), "
           "(2, 'abc', 'r3', '/r3', 'dev', 7, 1, 1, 2, 0, 0, 0, 0, 3, '{}', 8)");
  db_.exec(
      "INSERT INTO sessions (user_id, token_hash, created_at, expires_at) VALUES (1, "
      "REPEAT('a', 64), 1, 2)");
  db_.exec(
      "INSERT INTO email_tokens (user_id, purpose, token_hash, created_at, expires_at, used_at) "
      "VALUES (2, 'verify', REPEAT('b', 64), 1, 2, NULL)");
  // Gives one row with a text per table, ordered by id so that two readings can be compared.
  // CONCAT_WS skips NULL, so the users part reads 1|A@x|a@x|sub,2|B@x|b@x. The report goes in as
  // its MD5, because GROUP_CONCAT cuts its result at a maximum length.
  const std::string everything =
      "SELECT (SELECT GROUP_CONCAT(CONCAT_WS('|', id, email, email_normalized, google_sub) ORDER "
      "BY id) FROM users), (SELECT GROUP_CONCAT(CONCAT_WS('|', id, user_id, scan_key, repo_name, "
      "code_only, critical, low, MD5(report_json), created_at) ORDER BY id) FROM scans), (SELECT "
      "GROUP_CONCAT(CONCAT_WS('|', id, token_hash) ORDER BY id) FROM sessions), (SELECT "
      "GROUP_CONCAT(CONCAT_WS('|', id, purpose, token_hash) ORDER BY id) FROM email_tokens)";
  const Rows before = db_.query(everything);

  auto pool = db::connect_and_migrate(db_.url());
  ASSERT_TRUE(pool.ok()) << pool.error().text();
  EXPECT_EQ(db_.query(everything), before);
  EXPECT_EQ(db_.query("SELECT CONCAT(table_name, '.', column_name) FROM information_schema.columns "
                      "WHERE table_schema = DATABASE() AND collation_name = 'utf8mb4_nopad_bin' "
                      "ORDER BY 1"),
            (Rows{{"scans.scan_key"}, {"users.email_normalized"}, {"users.google_sub"}}));
  // The statistics table has one row for each column of an index, so the three rows also show that
  // each of these keys covers a single column.
  EXPECT_EQ(
      db_.query("SELECT CONCAT(table_name, '.', index_name) FROM information_schema.statistics "
                "WHERE table_schema = DATABASE() AND index_name IN ('idx_expires', "
                "'idx_used') ORDER BY 1"),
      (Rows{{"email_tokens.idx_expires"}, {"email_tokens.idx_used"}, {"sessions.idx_expires"}}));

  // Under the old padding collation 'abc ' equals 'abc', and user 1 already has that key, so this
  // insert would be refused as a duplicate. The next one tests the address and the subject in the
  // same way.
  db_.exec(scan + "(1, 'abc ', 'r4', '/r4', 'main', 9, 1, 1, 2, 0, 0, 0, 0, 3, '{}', 9)");
  db_.exec(
      "INSERT INTO users (email, email_normalized, display_name, google_sub, created_at) "
      "VALUES ('a@x ', 'a@x ', 'A2', 'sub ', 3)");
  // With padding the comparison would match both keys and give "r1,r4".
  EXPECT_EQ(db_.value("SELECT GROUP_CONCAT(repo_name ORDER BY id) FROM scans WHERE user_id = 1 "
                      "AND scan_key = 'abc'"),
            "r1");
  EXPECT_EQ(db_.value("SELECT COUNT(*) FROM users WHERE google_sub = 'sub'"), "1");

  auto again = db::connect_and_migrate(db_.url());
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(session_status(**again, "Com_alter_table"), "0");
}

// The hourly sweep finds its rows through keys: at hundreds of thousands of sessions a read of
// the whole table took seconds for each batch.
TEST_F(Schema, TheSweepOfExpiredRowsReadsThroughKeys) {
  ASSERT_TRUE(db::connect_and_migrate(db_.url()).ok());
  db_.exec(
      "INSERT INTO users (email, email_normalized, display_name, created_at) VALUES "
      "('a@x', 'a@x', 'A', 1)");
  // seq_1_to_20000 is a virtual table of MariaDB's Sequence engine, holding the numbers 1 to
  // 20000. The sessions therefore expire at 1001 to 21000, and only those ending at 1001 to 1010
  // are due by the time used in the plan.
  db_.exec(
      "INSERT INTO sessions (user_id, token_hash, created_at, expires_at) SELECT 1, "
      "SHA2(seq, 256), seq, seq + 1000 FROM seq_1_to_20000");
  // Every 500th token is marked used, 40 in all. Of these only 500 and 1000 were used before 1010,
  // so few rows match on either column.
  db_.exec(
      "INSERT INTO email_tokens (user_id, purpose, token_hash, created_at, expires_at, "
      "used_at) SELECT 1, 'reset', SHA2(seq, 256), seq, seq + 1000, IF(seq % 500 = 0, seq, "
      "NULL) FROM seq_1_to_20000");
  // The optimizer chooses between a key and a full read from table statistics, which may be out of
  // date right after such a bulk insert.
  db_.exec("ANALYZE TABLE sessions, email_tokens");
  // Takes the statement by value because it edits it. Only the first placeholder is filled in; a
  // statement without one makes replace throw, as find then returns npos.
  auto plan = [&](std::string statement) {
    statement.replace(statement.find('?'), 1, "1010");  // ten rows have ended by then
    return db_.query("EXPLAIN " + statement);
  };
  for (const char* statement : {db::kDeleteExpiredSessions, db::kDeleteSpentEmailTokens}) {
    Rows rows = plan(statement);
    ASSERT_EQ(rows.size(), 1u) << statement;
    // id, select_type, table, type, possible_keys, key, ...
    EXPECT_NE(rows[0][3], "ALL") << statement;
    // The key column is NULL when no index is used. Together with the type check this also rules
    // out a plan that merely lists possible keys.
    EXPECT_TRUE(rows[0][5].has_value()) << statement;
  }
}

TEST_F(Schema, CredentialsAreCheckedBeforeAnyStatement) {
  // A user of its own whose password needs percent-encoding in the URL.
  const std::string user = "u_" + db_.name().substr(3);
  // An account is a user name plus a host, and the server picks the most specific host that
  // matches the client. Creating all three forms lets the login work however the connection's
  // address is resolved. The password contains @, :, / and %, each of which has a meaning in a
  // URL.
  for (const char* host : {"localhost", "127.0.0.1", "%"})
    db_.exec("CREATE USER '" + user + "'@'" + host + "' IDENTIFIED BY 'p@ss:w/rd%'");
  for (const char* host : {"localhost", "127.0.0.1", "%"})
    db_.exec("GRANT ALL ON `" + db_.name() + "`.* TO '" + user + "'@'" + host + "'");
  // Keeps the host, port and database name after the first @, to be joined with other credentials
  // below.
  const std::string server = db_.url().substr(db_.url().find('@') + 1);

  auto wrong = db::connect_and_migrate("mysql://" + user + ":wrong@" + server);
  ASSERT_FALSE(wrong.ok());
  // 1045 is the server's code for access denied. The next check makes sure the password from the
  // URL does not appear in the error text.
  EXPECT_EQ(wrong.error().code, 1045u) << wrong.error().text();
  EXPECT_EQ(wrong.error().text().find("wrong"), std::string::npos);
  // A refused login must leave the database without tables.
  EXPECT_EQ(tables(), "");

  // The encoded password decodes to p@ss:w/rd%: %40 is @, %3A is :, %2F is / and %25 is %.
  auto right = db::connect_and_migrate("mysql://" + user + ":p%40ss%3Aw%2Frd%25@" + server);
  // An EXPECT, so that the accounts are still dropped when this login fails. They belong to the
  // server and would outlive the test's database.
  EXPECT_TRUE(right.ok()) << right.error().text();
  EXPECT_EQ(tables(), "email_tokens,scans,sessions,users");
  for (const char* host : {"localhost", "127.0.0.1", "%"})
    db_.exec("DROP USER '" + user + "'@'" + host + "'");
}

TEST(SchemaConnect, ASilentServerFailsWithinTheAcquireTimeOut) {
  // Accepts connections (the kernel completes the handshake) but never says a word.
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // The port stays zero from the initializer, so the kernel picks a free one at bind, and
  // getsockname reads it back for the URL.
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 8), 0);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const std::string url =
      "mysql://u:p@127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/quarn";

  auto start = std::chrono::steady_clock::now();
  auto r = db::connect_and_migrate(url);
  auto elapsed = std::chrono::steady_clock::now() - start;
  ::close(listener);
  ASSERT_FALSE(r.ok());
  // The lower bound shows that the call really waited for the server's greeting and did not fail
  // early for another reason; the upper bound shows that the wait ends.
  EXPECT_GT(elapsed, std::chrono::milliseconds(4000)) << r.error().text();
  EXPECT_LT(elapsed, std::chrono::milliseconds(7000)) << r.error().text();
}

TEST(SchemaConnect, UnusableUrlsAndClosedPortsFailAtOnce) {
  // One URL is well formed but names a port where nothing is expected to listen, the other cannot
  // be parsed. Neither may use up the wait of over four seconds that a silent server causes.
  for (std::string url : {"mysql://u:p@127.0.0.1:1/quarn", "not a url"}) {
    auto start = std::chrono::steady_clock::now();
    auto r = db::connect_and_migrate(url);
    EXPECT_FALSE(r.ok()) << url;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << url;
  }
}

TEST_F(Schema, AccountRowsGoWithTheirUserAndKeysStayUnique) {
  ASSERT_TRUE(db::connect_and_migrate(db_.url()).ok());
  // sub is pasted in as SQL, so the caller passes NULL bare and a text with its own quotes. The id
  // comes from LAST_INSERT_ID, which is kept per connection, so the insert and this query must run
  // on the same one.
  auto user = [&](const std::string& norm, const char* sub) {
    db_.exec(
        "INSERT INTO users (email, email_normalized, display_name, google_sub, created_at) "
        "VALUES ('" +
        norm + "', '" + norm + "', 'n', " + sub + ", 1)");
    return db_.value("SELECT LAST_INSERT_ID()");
  };
  // True only for the server's duplicate key error. An insert that succeeds, or one that fails for
  // another reason such as a missing column, gives false and fails the expectation.
  auto refused = [&](const std::string& sql) {
    try {
      db_.exec(sql);
    } catch (const std::exception& e) {
      return std::string(e.what()).find("Duplicate entry") != std::string::npos;
    }
    return false;
  };
  std::string a = user("a@x", "NULL"), b = user("b@x", "NULL");  // two NULL subjects are fine
  user("c@x", "'sub-1'");
  // The address is spelled differently but its normalized form is taken, so the refusal comes from
  // email_normalized. The next insert has a new address and repeats only the subject.
  EXPECT_TRUE(
      refused("INSERT INTO users (email, email_normalized, display_name, created_at) "
              "VALUES ('A@x', 'a@x', 'n', 1)"));
  EXPECT_TRUE(
      refused("INSERT INTO users (email, email_normalized, display_name, google_sub, "
              "created_at) VALUES ('d@x', 'd@x', 'n', 'sub-1', 1)"));
  const std::string scan =
      "INSERT INTO scans (user_id, scan_key, repo_name, repo_path, "
      "head_branch, scanned_at, analyzed_commits, code_only, duration_ms, "
      "critical, high, medium, low, tracked_files, report_json, created_at) "
      "VALUES (";
  const std::string rest =
      ", '1700000000000', 'r', '/r', 'main', 1, 1, 1, 1, 0, 0, 0, 0, 0, '{}', 1)";
  // Both users store the same scan key, and exec would throw if either were refused; only the
  // repeat for the first user is a duplicate.
  db_.exec(scan + a + rest);
  db_.exec(scan + b + rest);
  EXPECT_TRUE(refused(scan + a + rest));

  db_.exec("INSERT INTO sessions (user_id, token_hash, created_at, expires_at) VALUES (" + a +
           ", REPEAT('a', 64), 1, 2)");
  db_.exec(
      "INSERT INTO email_tokens (user_id, purpose, token_hash, created_at, expires_at) "
      "VALUES (" +
      a + ", 'reset', REPEAT('b', 64), 1, 2)");
  // The single delete must also remove the user's rows in the other three tables, through the ON
  // DELETE CASCADE of their foreign keys.
  db_.exec("DELETE FROM users WHERE id = " + a);
  for (const char* table : {"sessions", "scans", "email_tokens"})
    EXPECT_EQ(db_.value(std::string("SELECT COUNT(*) FROM ") + table + " WHERE user_id = " + a),
              "0")
        << table;
  // The scan left is the second user's: the cascade did not reach it, and the refused duplicate
  // stored nothing.
  EXPECT_EQ(db_.value("SELECT COUNT(*) FROM scans"), "1");
}

}  // namespace
}  // namespace quarn::auth
