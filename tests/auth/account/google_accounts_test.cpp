// The account side of Google sign-in, called directly: what a link keeps and replaces.
#include "auth/core/google_accounts.h"

#include <gtest/gtest.h>

#include "auth/core/accounts.h"
#include "auth/db/users.h"
#include "core/core_db_fixture.h"

namespace quarn::auth {
namespace {

class GoogleAccounts : public CoreDb {};

TEST_F(GoogleAccounts, ALinkKeepsTheAvatarWithoutAPictureAndMovesTheAccountToTheNewSubject) {
  const uint64_t id = insert_google_account("g@x.org", "https://p.example/old.png");
  // Found by address, not by its old subject: the new subject replaces the old one.
  auto linked = google_sign_in(*state_, "new-sub", " G@X.org ", "Other", std::nullopt);
  ASSERT_TRUE(linked.ok());
  EXPECT_EQ(linked->id, id);
  EXPECT_EQ(linked->avatar_url, "https://p.example/old.png");
  EXPECT_EQ(linked->display_name, "G");
  EXPECT_EQ(linked->provider, "google");
  EXPECT_FALSE(db::find_user_by_google_sub(*state_->pool, "sub-g@x.org")->has_value());
  EXPECT_EQ((*db::find_user_by_google_sub(*state_->pool, "new-sub"))->id, id);
}

TEST_F(GoogleAccounts, ANewAccountKeepsTheAddressAsGivenAndItsNormalFormForLookups) {
  auto created = google_sign_in(*state_, "s-1", " Mixed@Case.org", "M", "https://p.example/m.png");
  ASSERT_TRUE(created.ok());
  EXPECT_EQ(created->email, " Mixed@Case.org");
  EXPECT_EQ(created->password_hash, std::nullopt);
  EXPECT_EQ(db_.value("SELECT email_normalized FROM users"), "mixed@case.org");
  // Google-made accounts have no password to sign in with.
  auto login_attempt = login(*state_, "mixed@case.org", "anything");
  ASSERT_FALSE(login_attempt.ok());
  EXPECT_EQ(user_message(login_attempt.error()),
            "This account was created with Google. Use \"Continue with Google\".");
}

TEST_F(GoogleAccounts, AConfirmationTimeAlreadySetIsKept) {
  auto user = register_user(*state_, "v@x.org", "long enough", "V");
  ASSERT_TRUE(user.ok());
  db_.exec("UPDATE users SET email_verified_at = 5");
  ASSERT_TRUE(google_sign_in(*state_, "s-v", "v@x.org", "V", std::nullopt).ok());
  EXPECT_EQ(db_.value("SELECT email_verified_at FROM users"), "5");
}

// What Google sends is held against the columns before anything is stored: what only shows the
// account is cut or left out, what identifies it refuses the sign-in without a server error.
TEST_F(GoogleAccounts, TextsLongerThanTheirColumnsAreCutLeftOutOrRefused) {
  const std::string long_name = std::string(100, 'n') + std::string(30, 'm');
  const std::string long_picture = "https://p.example/" + std::string(1010, 'p');
  auto created = google_sign_in(*state_, "s-long", "long@x.org", long_name, long_picture);
  ASSERT_TRUE(created.ok()) << debug_string(created.error());
  EXPECT_EQ(created->display_name, long_name.substr(0, 120));
  EXPECT_EQ(created->avatar_url, std::nullopt);

  auto subject = google_sign_in(*state_, std::string(256, 's'), "s@x.org", "S", std::nullopt);
  ASSERT_FALSE(subject.ok());
  EXPECT_EQ(subject.error(),
            AuthError::internal("the Google subject is longer than 255 characters"));
  auto address =
      google_sign_in(*state_, "s-addr", std::string(315, 'a') + "@x.org", "A", std::nullopt);
  ASSERT_FALSE(address.ok());
  EXPECT_EQ(address.error(),
            AuthError::internal("the Google address is longer than 320 characters"));
  EXPECT_EQ(count("users"), "1");
}

// Mail to an account goes to its stored address, so Google's address is held to the rule of
// registration too: one that names a second mailbox is never stored.
TEST_F(GoogleAccounts, AnAddressThatIsNotPlainIsRefusedBeforeAnythingIsStored) {
  for (const char* address : {"victim@x.org<attacker@evil.example>", "a@x.org,b@y.org"}) {
    auto refused = google_sign_in(*state_, "s-mixed", address, "M", std::nullopt);
    ASSERT_FALSE(refused.ok()) << address;
    EXPECT_EQ(refused.error(), AuthError::internal("the Google address is not a plain address"));
  }
  EXPECT_EQ(count("users"), "0");
}

}  // namespace
}  // namespace quarn::auth
