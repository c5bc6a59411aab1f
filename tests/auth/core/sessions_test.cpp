// Sessions against the real database: 30 days, exact tokens, silent revocation.
#include "auth/core/sessions.h"

#include <cctype>

#include "auth/core/accounts.h"
#include "auth/core/app_login.h"
#include "auth/core/credentials.h"
#include "auth/db/users.h"
#include "core_db_fixture.h"

namespace quarn::auth {
namespace {

// Checks issuing, looking up and revoking sessions against the real tables, and the app sign-in
// that hands a program a session of its own. SetUp() registers one local account and keeps its row
// in ada_, because issue_session() takes the account row as it was read, not an id. Tests move
// time with at() to reach an expiry instead of waiting for it, and use db_ to look behind the API
// at what was stored or to change rows under it.
class Sessions : public CoreDb {
 protected:
  void SetUp() override {
    CoreDb::SetUp();
    ASSERT_NE(state_, nullptr);
    auto user = register_user(*state_, "Ada@x.org", "password", "Ada");
    ASSERT_TRUE(user.ok());
    ada_ = *user;
  }
  db::UserRow ada_;
};

TEST_F(Sessions, AnIssuedTokenResolvesToItsAccountForThirtyDays) {
  // Ten seconds past kStart, so that the stored times are seen to follow the clock at issue.
  at(kStart + 10);
  auto token = issue_session(*state_, ada_);
  ASSERT_TRUE(token.ok());
  EXPECT_EQ(token->size(), 64u);
  auto row = db_.query("SELECT token_hash, created_at, expires_at, user_agent FROM sessions");
  ASSERT_EQ(row.size(), 1u);
  EXPECT_EQ(row[0][0], hash_token(*token));  // only the hash is stored
  EXPECT_EQ(row[0][1], std::to_string(kStart + 10));
  // 30 days of 86400 seconds each: 30 * 86400 = 2592000.
  EXPECT_EQ(row[0][2], std::to_string(kStart + 10 + 2592000));
  EXPECT_EQ(row[0][3], std::nullopt);
  EXPECT_EQ(db_.value("SELECT last_login_at FROM users"), std::to_string(kStart + 10));

  // The last second in which the token still resolves; at expires_at itself, checked below, it is
  // already dead.
  at(kStart + 10 + 2592000 - 1);
  auto user = user_for_token(*state_, *token);
  ASSERT_TRUE(user.has_value());
  EXPECT_EQ(*user, (records::UserProfile{ada_.id, "Ada@x.org", "Ada", "local", std::nullopt}));
  // Using a session does not extend it.
  EXPECT_EQ(db_.value("SELECT expires_at FROM sessions"), std::to_string(kStart + 10 + 2592000));
  at(kStart + 10 + 2592000);
  EXPECT_EQ(user_for_token(*state_, *token), std::nullopt);
}

TEST_F(Sessions, OnlyTheExactTokenResolves) {
  auto token = issue_session(*state_, ada_);
  ASSERT_TRUE(token.ok());
  std::string upper = *token;
  // std::toupper() is undefined for a negative char, hence the step through unsigned char.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // A trailing blank, a leading blank, another case, a missing first character and nothing at all:
  // a lookup that trimmed its input or ignored case would let some of these in.
  for (std::string other : {*token + " ", " " + *token, upper, token->substr(1), std::string()})
    EXPECT_EQ(user_for_token(*state_, other), std::nullopt) << "[" << other << "]";
  EXPECT_TRUE(user_for_token(*state_, std::string(*token)).has_value());
}

TEST_F(Sessions, RevokingEndsOneSessionAndIsSilentAfterwards) {
  auto first = issue_session(*state_, ada_);
  auto second = issue_session(*state_, ada_);
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_NE(*first, *second);
  EXPECT_TRUE(revoke_session(*state_, *first).ok());
  EXPECT_EQ(user_for_token(*state_, *first), std::nullopt);
  EXPECT_TRUE(user_for_token(*state_, *second).has_value());
  // A token that names no session (any more) ends nothing, and that is no failure.
  EXPECT_TRUE(revoke_session(*state_, *first).ok());
  EXPECT_TRUE(revoke_session(*state_, "").ok());
  EXPECT_TRUE(revoke_session(*state_, "not a token").ok());
  // The session left is the second one: neither the repeated revocation nor the two tokens that
  // match nothing may touch it.
  EXPECT_EQ(count("sessions"), "1");
}

// A sign-in reads the account, checks its password, then issues the session: when the password
// was taken away or changed in between (a Google link of an unconfirmed address, a reset), or
// the account was deleted, no session may come of the old check.
TEST_F(Sessions, NoSessionForAnAccountWhosePasswordChangedSinceItWasRead) {
  // A password taken away, a password replaced and an account gone. The statements need no WHERE
  // because each round holds a single user.
  const std::vector<std::string> changes = {
      "UPDATE users SET password_hash = NULL",
      "UPDATE users SET password_hash = 'another'",
      "DELETE FROM users",
  };
  for (const std::string& change : changes) {
    db_.exec("DELETE FROM sessions");
    // Removes the account of SetUp() or of the round before, since the same address is registered
    // again next.
    db_.exec("DELETE FROM users");
    auto user = register_user(*state_, "Ada@x.org", "password", "Ada");
    ASSERT_TRUE(user.ok()) << change;
    db_.exec(change);
    // `user` still carries the row as read before the change, which is what a sign-in overtaken by
    // that change would pass.
    auto token = issue_session(*state_, *user);
    ASSERT_FALSE(token.ok()) << change;
    EXPECT_EQ(token.error(), AuthError::invalid_credentials()) << change;
    EXPECT_EQ(count("sessions"), "0") << change;
  }
}

TEST_F(Sessions, AGoogleAccountResolvesWithItsProviderAndPicture) {
  uint64_t id = insert_google_account("g@x.org", "https://img.example/g.png");
  auto google = db::find_user_by_id(*state_->pool, id);
  ASSERT_TRUE(google.ok() && google->has_value());
  // Unwrapped twice: the lookup can fail, and it can succeed without finding a user.
  auto token = issue_session(*state_, **google);
  ASSERT_TRUE(token.ok());
  auto user = user_for_token(*state_, *token);
  ASSERT_TRUE(user.has_value());
  EXPECT_EQ(user->provider, "google");
  EXPECT_EQ(user->avatar_url, "https://img.example/g.png");
}

TEST_F(Sessions, AStorageFailureLooksSignedOut) {
  auto token = issue_session(*state_, ada_);
  ASSERT_TRUE(token.ok());
  // Dropped after the issue, so that the token is a good one and the storage alone is at fault.
  db_.exec("DROP TABLE sessions");
  EXPECT_EQ(user_for_token(*state_, *token), std::nullopt);
  // A sign-out the database did not take is told as a failure.
  auto revoked = revoke_session(*state_, *token);
  ASSERT_FALSE(revoked.ok());
  EXPECT_EQ(revoked.error().kind, AuthError::Kind::Internal);
  auto again = issue_session(*state_, ada_);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().kind, AuthError::Kind::Internal);
}

TEST_F(Sessions, ApproveForUserGivesTheProgramASessionOfItsOwn) {
  auto website = issue_session(*state_, ada_);
  ASSERT_TRUE(website.ok());
  records::BeginLogin begun = begin_app_login(*state_).value();
  auto profile = approve_for_user(*state_, begun.state, ada_.id);
  ASSERT_TRUE(profile.ok()) << debug_string(profile.error());
  EXPECT_EQ(profile->id, ada_.id);
  auto handed = poll_app_login(*state_, begun.state);
  ASSERT_TRUE(handed.has_value());
  EXPECT_NE(handed->token, *website);
  EXPECT_EQ(handed->profile, *profile);
  EXPECT_EQ(user_for_token(*state_, handed->token), *profile);
  // The website's session and the program's: approving adds one and leaves the other in place.
  EXPECT_EQ(count("sessions"), "2");
}

TEST_F(Sessions, ApproveForUserRefusesAndIssuesNothing) {
  auto unknown_state = approve_for_user(*state_, "feedbeef", ada_.id);
  ASSERT_FALSE(unknown_state.ok());
  EXPECT_EQ(unknown_state.error(),
            AuthError::validation("This sign-in request has expired. Start again from the app."));

  records::BeginLogin begun = begin_app_login(*state_).value();
  // One past the id of the sole account, so it names nobody, while the sign-in request itself is
  // valid.
  auto gone = approve_for_user(*state_, begun.state, ada_.id + 1);
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error(), AuthError::internal("the signed-in account no longer exists"));
  EXPECT_EQ(count("sessions"), "0");
  // The refused approval leaves nothing for the waiting program to collect.
  EXPECT_EQ(poll_app_login(*state_, begun.state), std::nullopt);
}

}  // namespace
}  // namespace quarn::auth
