// Binding values and decoding result rows by column name, against the real server.
#include "auth/db/rows.h"

#include <gtest/gtest.h>

#include <limits>

#include "auth/db/schema.h"
#include "db/fresh_database.h"

namespace quarn::auth {
namespace {

// GoogleTest builds a new fixture for each test, so db_ and pool_ are not shared between them.
// Some tests rely on this: they select from users without a WHERE and still expect the single row
// they added.
class Rows : public ::testing::Test {
 protected:
  void SetUp() override {
    auto pool = db::connect_and_migrate(db_.url());
    ASSERT_TRUE(pool.ok()) << pool.error().text();
    pool_ = *pool;
  }
  // Fails by throwing, since the ASSERT macros return without a value and so only work in void
  // functions; GoogleTest turns the exception into a failure of the running test. The row is
  // returned by value because the result holding it ends with this call.
  db::Row one(std::string_view sql, std::initializer_list<db::Param> params = {}) {
    auto r = pool_->execute(sql, params);
    if (!r.ok()) throw std::runtime_error(r.error().text());
    if (r->rows.size() != 1) throw std::runtime_error("expected one row");
    return r->rows[0];
  }
  // Stores texts that are easy to damage: quotes in the address, a NUL inside the name (hence the
  // explicit length of 4, as a plain literal would stop at "N") and a negative time. The
  // normalized address is fixed and its column is a unique key, so a test can call this only once.
  uint64_t add_user(std::optional<std::string> avatar, std::optional<std::string> hash) {
    auto r = pool_->execute(
        "INSERT INTO users (email, email_normalized, display_name, password_hash, avatar_url, "
        "provider, created_at) VALUES (?, ?, ?, ?, ?, 'google', ?)",
        {"E\"x'@y", "e\"x'@y", std::string("N\0ul", 4), hash, avatar, int64_t{-5}});
    if (!r.ok()) throw std::runtime_error(r.error().text());
    return r->insert_id;
  }

  // Declared before the pool so that it is destroyed after it: members go in reverse order.
  test::FreshDatabase db_;
  std::shared_ptr<db::Pool> pool_;
};

TEST_F(Rows, UserRowsKeepTextsExactlyAndNullsAsEmpty) {
  uint64_t id = add_user(std::nullopt, std::nullopt);
  auto user =
      db::decode_user_row(one("SELECT id, email, display_name, provider, avatar_url, "
                              "password_hash FROM users WHERE id = ?",
                              {id}));
  ASSERT_TRUE(user.ok()) << user.error().text();
  EXPECT_EQ(*user, (db::UserRow{id, "E\"x'@y", std::string("N\0ul", 4), "google", std::nullopt,
                                std::nullopt}));

  // The last character of the URL takes four bytes in UTF-8, which only a utf8mb4 column and
  // connection carry unchanged.
  auto updated = pool_->execute("UPDATE users SET avatar_url = ?, password_hash = ? WHERE id = ?",
                                {"https://a/\xF0\x9F\x98\x80", "$argon2id$x", id});
  ASSERT_TRUE(updated.ok());
  user =
      db::decode_user_row(one("SELECT * FROM users WHERE id = ?", {id}));  // extra columns ignored
  ASSERT_TRUE(user.ok()) << user.error().text();
  EXPECT_EQ(user->avatar_url, "https://a/\xF0\x9F\x98\x80");
  EXPECT_EQ(user->password_hash, "$argon2id$x");
}

TEST_F(Rows, AccountRowsTellAnUnconfirmedAddress) {
  uint64_t id = add_user("https://a", std::nullopt);
  // No id is needed to pick the row, as this test adds one user only.
  auto account =
      db::decode_account_row(one("SELECT id, email, display_name, provider, avatar_url, "
                                 "created_at, last_login_at, email_verified_at FROM users"));
  ASSERT_TRUE(account.ok()) << account.error().text();
  EXPECT_EQ(account->id, id);
  EXPECT_EQ(account->created_at, -5);
  EXPECT_EQ(account->last_login_at, std::nullopt);
  EXPECT_EQ(account->email_verified_at, std::nullopt);
}

TEST_F(Rows, ScanRowsReadFlagsCountsAndLongReports) {
  uint64_t id = add_user(std::nullopt, std::nullopt);
  // The opening is 10 bytes and each turn of the loop adds 5: a two-byte letter, a backslash, a
  // quote and an x. After 599,998 turns the text is exactly 3,000,000 bytes, and the closing pair
  // makes it 3,000,002.
  std::string report = "{\"files\":\"";
  while (report.size() < 3'000'000) report += "\xC3\xA4\\\"x";
  report += "\"}";
  const char* insert =
      "INSERT INTO scans (user_id, scan_key, repo_name, repo_path, head_branch, scanned_at, "
      "analyzed_commits, code_only, duration_ms, critical, high, medium, low, tracked_files, "
      "report_json, created_at) VALUES (?, ?, 'repo', '/src/repo', 'main', ?, ?, ?, ?, 1, 2, 3, "
      "4, 4294967295, ?, 0)";
  // The commit count and the duration are the largest values of their unsigned 32-bit and 64-bit
  // types, so a signed or narrower step on the way in or out would change them.
  ASSERT_TRUE(pool_
                  ->execute(insert, {id, "k1", int64_t{1700000000000}, 4294967295u, 1,
                                     std::numeric_limits<uint64_t>::max(), report})
                  .ok());
  ASSERT_TRUE(pool_->execute(insert, {id, "k0", int64_t{5}, 0u, 0, 0u, "{}"}).ok());

  auto result = pool_->execute(
      "SELECT scan_key, repo_name, head_branch, scanned_at, analyzed_commits, code_only, "
      "critical, high, medium, low, tracked_files FROM scans WHERE user_id = ? ORDER BY "
      "scanned_at DESC",
      {id});
  ASSERT_TRUE(result.ok());
  // An ASSERT, because the next lines index both rows. Newest first puts k1 ahead of k0, whose
  // time is 5.
  ASSERT_EQ(result->rows.size(), 2u);
  auto newest = db::decode_scan_summary_row(result->rows[0]);
  auto oldest = db::decode_scan_summary_row(result->rows[1]);
  ASSERT_TRUE(newest.ok() && oldest.ok());
  EXPECT_EQ(newest->scan_key, "k1");
  EXPECT_TRUE(newest->code_only);
  EXPECT_FALSE(oldest->code_only);
  EXPECT_EQ(newest->analyzed_commits, 4294967295u);
  EXPECT_EQ(newest->tracked_files, 4294967295u);
  EXPECT_EQ(newest->low, 4u);

  auto scan =
      db::decode_scan_row(one("SELECT scan_key, repo_name, repo_path, head_branch, "
                              "scanned_at, analyzed_commits, code_only, duration_ms, "
                              "report_json FROM scans WHERE scan_key = 'k1'"));
  ASSERT_TRUE(scan.ok()) << scan.error().text();
  EXPECT_EQ(scan->scanned_at, 1700000000000);
  EXPECT_EQ(scan->duration_ms, std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(scan->report_json.size(), report.size());
  // Compared inside EXPECT_TRUE, since EXPECT_EQ would print both three-megabyte texts on a
  // mismatch.
  EXPECT_TRUE(scan->report_json == report);
}

TEST_F(Rows, TheFirstUnreadableFieldIsTheError) {
  add_user(std::nullopt, std::nullopt);
  // Pairs a query with the exact message it must give. The first and last queries lack several
  // columns, yet the error names just one: with `email` unreadable and `provider` absent, `email`
  // is reported because it is read earlier.
  struct Case {
    std::string select;
    std::string error;
  } cases[] = {
      {"SELECT id, email FROM users", "column `display_name`: no such column in the result"},
      {"SELECT CAST(id AS SIGNED) AS id, email, display_name, provider, avatar_url, "
       "password_hash FROM users",
       "column `id`: holds a signed integer, not u64"},
      {"SELECT id, avatar_url AS email, display_name, provider, avatar_url, password_hash FROM "
       "users",
       "column `email`: unexpected NULL"},
      {"SELECT id, created_at AS email, display_name FROM users",
       "column `email`: holds a signed integer, not a text"},
  };
  for (const auto& c : cases) {
    auto user = db::decode_user_row(one(c.select));
    ASSERT_FALSE(user.ok()) << c.select;
    EXPECT_EQ(user.error().kind, db::Error::Kind::Decode);
    EXPECT_EQ(user.error().message, c.error);
  }
  // 4294967296 is one more than a u32 can hold, and the expression stays unsigned because id is.
  // So the same field fails as u32 and succeeds as u64, while a signed value is refused as u64 by
  // its type.
  auto wide = one("SELECT id - id + 4294967296 AS n, CAST(1 AS UNSIGNED) AS f, -1 AS s FROM users");
  EXPECT_EQ(wide.u32("n").error().message, "column `n`: value 4294967296 does not fit u32");
  EXPECT_EQ(wide.u64("n").value(), 4294967296u);
  EXPECT_EQ(wide.flag("f").error().message,
            "column `f`: holds an unsigned integer, not a TINYINT flag");
  EXPECT_EQ(wide.u64("s").error().message, "column `s`: holds a signed integer, not u64");
  // A binary string is bytes, which may end inside a character: not a text, nor one as bytes.
  auto raw = one("SELECT SUBSTRING(CONVERT(email USING binary), 1, 3) AS b, email AS t FROM users");
  EXPECT_EQ(raw.text("b").error().message, "column `b`: holds bytes, not a text");
  EXPECT_EQ(raw.take_bytes("t").error().message, "column `t`: holds a text, not bytes");
  EXPECT_EQ(raw.take_bytes("b").value(), "E\"x");
}

TEST_F(Rows, AWrongNumberOfValuesIsRefused) {
  auto r = pool_->execute("SELECT id FROM users WHERE id = ?", {});
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message.find("1 placeholders but 0 values"), std::string::npos);
  // The misspelt keyword reaches the server, which answers with 1064, its code for a syntax error.
  auto bad = pool_->execute("SELEC nonsense", {});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().kind, db::Error::Kind::Server);
  EXPECT_EQ(bad.error().code, 1064u);
  // The connection stays usable after a refused statement.
  EXPECT_TRUE(pool_->execute("SELECT 1 AS one", {}).ok());
}

}  // namespace
}  // namespace quarn::auth
