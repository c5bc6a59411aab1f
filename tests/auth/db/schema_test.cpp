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

#include "auth/db/text_columns.h"
#include "db/fresh_database.h"

namespace quarn::auth {
namespace {

using Rows = test::FreshDatabase::Rows;

std::string session_status(db::Pool& pool, const char* name) {
  auto r = pool.execute(std::string("SHOW SESSION STATUS LIKE '") + name + "'", {});
  if (!r || r->rows.empty()) return "?";
  return r->rows[0].text("Value").value_or("?");
}

class Schema : public ::testing::Test {
 protected:
  std::string tables() {
    auto rows = db_.query(
        "SELECT GROUP_CONCAT(table_name ORDER BY table_name) FROM "
        "information_schema.tables WHERE table_schema = DATABASE()");
    return rows[0][0].value_or("");
  }
  test::FreshDatabase db_;
};

TEST_F(Schema, AnEmptyDatabaseGetsTheFourTables) {
  auto pool = connect_and_migrate(db_.url());
  ASSERT_TRUE(pool.ok()) << pool.error().text();
  EXPECT_EQ(tables(), "email_tokens,scans,sessions,users");

  Rows last = db_.query(
      "SELECT column_name, column_type, is_nullable FROM information_schema.columns WHERE "
      "table_schema = DATABASE() AND table_name = 'users' ORDER BY ordinal_position DESC LIMIT 1");
  EXPECT_EQ(last[0],
            (std::vector<test::FreshDatabase::Cell>{"email_verified_at", "bigint(20)", "YES"}));

  // Keys that must tell every character apart compare bytes; every table is utf8mb4 InnoDB.
  Rows binary = db_.query(
      "SELECT CONCAT(table_name, '.', column_name) FROM information_schema.columns WHERE "
      "table_schema = DATABASE() AND collation_name = 'utf8mb4_bin' ORDER BY 1");
  EXPECT_EQ(binary, (Rows{{"email_tokens.token_hash"},
                          {"scans.scan_key"},
                          {"sessions.token_hash"},
                          {"users.email_normalized"},
                          {"users.google_sub"}}));
  EXPECT_EQ(db_.value("SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = "
                      "DATABASE() AND engine = 'InnoDB' AND table_collation LIKE 'utf8mb4%'"),
            "4");
  EXPECT_EQ(db_.value("SELECT COUNT(*) FROM information_schema.columns WHERE table_schema = "
                      "DATABASE() AND character_set_name IS NOT NULL AND character_set_name <> "
                      "'utf8mb4'"),
            "0");
}

// The service checks outside texts against these widths before storing them; they must be the
// tables' own.
TEST_F(Schema, TheTextColumnWidthsAreTheTablesOwn) {
  ASSERT_TRUE(connect_and_migrate(db_.url()).ok());
  for (const TextColumn& c : kTextColumns) {
    EXPECT_EQ(
        db_.value("SELECT character_maximum_length FROM information_schema.columns WHERE "
                  "table_schema = DATABASE() AND table_name = '" +
                  std::string(c.table) + "' AND column_name = '" + std::string(c.column) + "'"),
        std::to_string(c.width))
        << c.table << "." << c.column;
  }
}

TEST_F(Schema, ASecondRunSendsNoAlter) {
  auto first = connect_and_migrate(db_.url());
  ASSERT_TRUE(first.ok());
  // Sequential statements reuse the pool's one connection, so its counters cover the run.
  EXPECT_EQ(session_status(**first, "Com_alter_table"), "1");
  auto second = connect_and_migrate(db_.url());
  ASSERT_TRUE(second.ok());
  EXPECT_EQ((*second)->stats().open, 1u);
  EXPECT_EQ(session_status(**second, "Com_create_table"), "4");
  EXPECT_EQ(session_status(**second, "Com_alter_table"), "0");
}

// Servers started together on a fresh database (two desktop programs starting their local
// server at once) all come up: whoever adds the column second finds it there.
TEST_F(Schema, ServersMigratingOneDatabaseTogetherAllSucceed) {
  constexpr int kServers = 6;
  std::atomic<int> ready{0};
  std::vector<std::string> failures(kServers);
  std::vector<std::thread> servers;
  for (int i = 0; i < kServers; ++i) {
    servers.emplace_back([&, i] {
      ready.fetch_add(1);
      while (ready.load() < kServers) std::this_thread::yield();
      auto pool = connect_and_migrate(db_.url());
      if (!pool) failures[i] = pool.error().text();
    });
  }
  for (std::thread& t : servers) t.join();
  EXPECT_EQ(failures, std::vector<std::string>(kServers));
  EXPECT_EQ(tables(), "email_tokens,scans,sessions,users");
}

TEST_F(Schema, ALegacyUsersTableGetsTheColumnAndOnlyThisDatabaseCounts) {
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
  other.exec("ALTER TABLE users ADD COLUMN email_verified_at BIGINT NULL");

  auto pool = connect_and_migrate(db_.url());
  ASSERT_TRUE(pool.ok()) << pool.error().text();
  EXPECT_EQ(db_.value("SELECT COUNT(*) FROM users WHERE email_verified_at IS NULL"), "1");
  EXPECT_EQ(db_.value("SELECT column_name FROM information_schema.columns WHERE table_schema = "
                      "DATABASE() AND table_name = 'users' ORDER BY ordinal_position DESC LIMIT 1"),
            "email_verified_at");
  EXPECT_EQ(tables(), "email_tokens,scans,sessions,users");
}

TEST_F(Schema, CredentialsAreCheckedBeforeAnyStatement) {
  // A user of its own whose password needs percent-encoding in the URL.
  const std::string user = "u_" + db_.name().substr(3);
  for (const char* host : {"localhost", "127.0.0.1", "%"})
    db_.exec("CREATE USER '" + user + "'@'" + host + "' IDENTIFIED BY 'p@ss:w/rd%'");
  for (const char* host : {"localhost", "127.0.0.1", "%"})
    db_.exec("GRANT ALL ON `" + db_.name() + "`.* TO '" + user + "'@'" + host + "'");
  const std::string server = db_.url().substr(db_.url().find('@') + 1);

  auto wrong = connect_and_migrate("mysql://" + user + ":wrong@" + server);
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error().code, 1045u) << wrong.error().text();
  EXPECT_EQ(wrong.error().text().find("wrong"), std::string::npos);
  EXPECT_EQ(tables(), "");

  auto right = connect_and_migrate("mysql://" + user + ":p%40ss%3Aw%2Frd%25@" + server);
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
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 8), 0);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const std::string url =
      "mysql://u:p@127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/quarn";

  auto start = std::chrono::steady_clock::now();
  auto r = connect_and_migrate(url);
  auto elapsed = std::chrono::steady_clock::now() - start;
  ::close(listener);
  ASSERT_FALSE(r.ok());
  EXPECT_GT(elapsed, std::chrono::milliseconds(4000)) << r.error().text();
  EXPECT_LT(elapsed, std::chrono::milliseconds(7000)) << r.error().text();
}

TEST(SchemaConnect, UnusableUrlsAndClosedPortsFailAtOnce) {
  for (std::string url : {"mysql://u:p@127.0.0.1:1/quarn", "not a url"}) {
    auto start = std::chrono::steady_clock::now();
    auto r = connect_and_migrate(url);
    EXPECT_FALSE(r.ok()) << url;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << url;
  }
}

TEST_F(Schema, AccountRowsGoWithTheirUserAndKeysStayUnique) {
  ASSERT_TRUE(connect_and_migrate(db_.url()).ok());
  auto user = [&](const std::string& norm, const char* sub) {
    db_.exec(
        "INSERT INTO users (email, email_normalized, display_name, google_sub, created_at) "
        "VALUES ('" +
        norm + "', '" + norm + "', 'n', " + sub + ", 1)");
    return db_.value("SELECT LAST_INSERT_ID()");
  };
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
  db_.exec(scan + a + rest);
  db_.exec(scan + b + rest);
  EXPECT_TRUE(refused(scan + a + rest));

  db_.exec("INSERT INTO sessions (user_id, token_hash, created_at, expires_at) VALUES (" + a +
           ", REPEAT('a', 64), 1, 2)");
  db_.exec(
      "INSERT INTO email_tokens (user_id, purpose, token_hash, created_at, expires_at) "
      "VALUES (" +
      a + ", 'reset', REPEAT('b', 64), 1, 2)");
  db_.exec("DELETE FROM users WHERE id = " + a);
  for (const char* table : {"sessions", "scans", "email_tokens"})
    EXPECT_EQ(db_.value(std::string("SELECT COUNT(*) FROM ") + table + " WHERE user_id = " + a),
              "0")
        << table;
  EXPECT_EQ(db_.value("SELECT COUNT(*) FROM scans"), "1");
}

}  // namespace
}  // namespace quarn::auth
