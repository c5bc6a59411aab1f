// Single-statement reads and writes of the users table.
#include "auth/db/users.h"

#include <gtest/gtest.h>

#include "auth/db/schema.h"
#include "db/fresh_database.h"

namespace quarn::auth {
namespace {

// Checks the lookups and the two timestamp updates of the users table against a migrated database.
// SetUp seeds two complementary rows: Ann has a password and no Google subject, Bo a subject and
// no password. The tests call the functions under test through pool_, while db_ runs plain SQL to
// change rows or read back what was stored.
class Users : public ::testing::Test {
 protected:
  void SetUp() override {
    auto pool = db::connect_and_migrate(db_.url());
    // A fatal failure in SetUp keeps the test body from running, so no test dereferences a null
    // pool_.
    ASSERT_TRUE(pool.ok()) << pool.error().text();
    pool_ = *pool;
    db_.exec(
        "INSERT INTO users (email, email_normalized, display_name, password_hash, "
        "google_sub, created_at) VALUES ('Ann@X', 'ann@x', 'Ann', '$h', NULL, 1), "
        "('Bo@X', 'bo@x', 'Bo', NULL, 'sub-bo', 2)");
    ann_ = std::stoull(db_.value("SELECT id FROM users WHERE email = 'Ann@X'"));
  }
  // Members are destroyed in reverse order, so the fixture lets go of its pool before the database
  // goes away.
  test::FreshDatabase db_;
  std::shared_ptr<db::Pool> pool_;
  uint64_t ann_ = 0;
};

TEST_F(Users, LookupsFindByNormalisedAddressIdOrSubjectAndOtherwiseNothing) {
  auto by_email = db::find_user_by_email(*pool_, "ann@x");
  ASSERT_TRUE(by_email.ok() && by_email->has_value());
  EXPECT_EQ((*by_email)->id, ann_);
  EXPECT_EQ((*by_email)->password_hash, "$h");
  // The argument is used as given: the stored address as typed is not a key.
  EXPECT_EQ(db::find_user_by_email(*pool_, "Ann@X").value(), std::nullopt);

  auto by_sub = db::find_user_by_google_sub(*pool_, "sub-bo");
  ASSERT_TRUE(by_sub.ok() && by_sub->has_value());
  EXPECT_EQ((*by_sub)->display_name, "Bo");
  EXPECT_EQ(db::find_user_by_google_sub(*pool_, "SUB-BO").value(), std::nullopt);
  // Ann's google_sub is NULL, so an empty subject must not find her.
  EXPECT_EQ(db::find_user_by_google_sub(*pool_, "").value(), std::nullopt);

  EXPECT_TRUE(db::find_user_by_id(*pool_, ann_).value().has_value());
  db_.exec("DELETE FROM users WHERE id = " + std::to_string(ann_));
  EXPECT_EQ(db::find_user_by_id(*pool_, ann_).value(), std::nullopt);
}

TEST_F(Users, TouchLastLoginOverwritesAndIgnoresUnknownIds) {
  ASSERT_TRUE(db::touch_last_login(*pool_, ann_, 100).ok());
  // The second time is earlier on purpose: 50 replaces 100, so the last call wins, not the latest
  // time.
  ASSERT_TRUE(db::touch_last_login(*pool_, ann_, 50).ok());
  EXPECT_EQ(db_.value("SELECT last_login_at FROM users WHERE email = 'Ann@X'"), "50");
  // Only two rows exist, so this id matches none, and updating no row still counts as success.
  EXPECT_TRUE(db::touch_last_login(*pool_, ann_ + 100, 100).ok());
}

TEST_F(Users, MarkEmailVerifiedKeepsTheFirstTime) {
  ASSERT_TRUE(db::mark_email_verified(*pool_, ann_, 100).ok());
  // The repeated call reports success too, although the stored time stays 100.
  ASSERT_TRUE(db::mark_email_verified(*pool_, ann_, 200).ok());
  EXPECT_EQ(db_.value("SELECT email_verified_at FROM users WHERE email = 'Ann@X'"), "100");
  // A count of 1 shows that Bo's row was left alone.
  EXPECT_EQ(db_.value("SELECT COUNT(*) FROM users WHERE email_verified_at IS NOT NULL"), "1");
}

TEST_F(Users, StorageFailuresAreReturned) {
  db_.exec("DROP TABLE email_tokens, scans, sessions, users");
  // A lookup that cannot run must return an error, since an empty result would read as "no such
  // user".
  auto r = db::find_user_by_id(*pool_, ann_);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, 1146u) << r.error().text();
  EXPECT_FALSE(db::touch_last_login(*pool_, ann_, 1).ok());
}

}  // namespace
}  // namespace quarn::auth
