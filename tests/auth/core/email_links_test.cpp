// Reset and confirmation links against the test database: lifetimes to the second, single use,
// purposes that never cross, what a completed reset voids, and storage failures that must read
// as "nothing to do" rather than as success.
#include <gtest/gtest.h>

#include "auth/core/accounts.h"
#include "auth/core/credentials.h"
#include "auth/core/email_confirmation.h"
#include "auth/core/password_reset.h"
#include "auth/core/sessions.h"
#include "core_db_fixture.h"
#include "smtp/silent_server.h"

namespace quarn::auth {
namespace {

constexpr std::string_view kSpent =
    "This link has expired or has already been used. Please request a new one.";

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

class EmailLinks : public CoreDb {
 protected:
  void SetUp() override {
    CoreDb::SetUp();
    ada_ = register_user(*state_, "  Ada@Example.ORG ", "old password", "Ada").value();
  }
  db::UserRow ada_;
};

TEST_F(EmailLinks, AResetLinkLivesOneHourAndOnlyForReset) {
  ResetOutcome issued = request_password_reset(*state_, " ada@EXAMPLE.org  ");
  ASSERT_EQ(issued.kind, ResetOutcome::Kind::LinkIssued);
  EXPECT_EQ(issued.email, "Ada@Example.ORG");  // as stored, not as typed
  const std::string token = issued.token;
  EXPECT_TRUE(reset_link_is_live(*state_, token));
  EXPECT_TRUE(reset_link_is_live(*state_, token)) << "asking must not spend it";
  EXPECT_FALSE(reset_link_is_live(*state_, upper(token)));
  EXPECT_FALSE(reset_link_is_live(*state_, new_token()));
  // A reset link confirms nothing and stays usable for its own purpose.
  EXPECT_FALSE(confirm_email(*state_, token));
  EXPECT_TRUE(reset_link_is_live(*state_, token));

  at(kStart + kResetLinkSeconds - 1);
  EXPECT_TRUE(reset_link_is_live(*state_, token));
  at(kStart + kResetLinkSeconds);
  EXPECT_FALSE(reset_link_is_live(*state_, token));
  auto late = complete_password_reset(*state_, token, "new password");
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error(), AuthError::validation(std::string(kSpent)));
  EXPECT_TRUE(login(*state_, "ada@example.org", "old password").ok());
}

TEST_F(EmailLinks, AConfirmationLinkLivesAWeekAndOnlyForConfirmation) {
  EXPECT_FALSE(email_is_confirmed(*state_, ada_.id));
  std::optional<std::string> link = issue_verification(*state_, ada_.id);
  ASSERT_TRUE(link.has_value());
  // Not a reset link, and presenting it as one does not spend it.
  auto as_reset = complete_password_reset(*state_, *link, "new password");
  ASSERT_FALSE(as_reset.ok());
  EXPECT_EQ(as_reset.error(), AuthError::validation(std::string(kSpent)));
  EXPECT_FALSE(reset_link_is_live(*state_, *link));

  at(kStart + kConfirmationLinkSeconds);
  EXPECT_FALSE(confirm_email(*state_, *link));
  at(kStart + kConfirmationLinkSeconds - 1);
  EXPECT_FALSE(confirm_email(*state_, upper(*link)));
  EXPECT_TRUE(confirm_email(*state_, *link));
  EXPECT_TRUE(email_is_confirmed(*state_, ada_.id));
  EXPECT_EQ(db_.value("SELECT email_verified_at FROM users"),
            std::to_string(kStart + kConfirmationLinkSeconds - 1));
  EXPECT_FALSE(confirm_email(*state_, *link)) << "a link works once";

  // Confirmed: no further link is made, and no row is stored for one.
  const std::string rows = count("email_tokens");
  EXPECT_EQ(issue_verification(*state_, ada_.id), std::nullopt);
  EXPECT_EQ(count("email_tokens"), rows);
  EXPECT_FALSE(email_is_confirmed(*state_, ada_.id + 1000)) << "an unknown user";
}

TEST_F(EmailLinks, ACompletedResetVoidsTheOtherResetLinksAndEndsEverySession) {
  const std::string first = request_password_reset(*state_, "ada@example.org").token;
  const std::string second = request_password_reset(*state_, "ada@example.org").token;
  const std::string confirmation = issue_verification(*state_, ada_.id).value();
  const std::string browser = issue_session(*state_, ada_).value();
  const std::string desktop = issue_session(*state_, ada_).value();
  EXPECT_TRUE(reset_link_is_live(*state_, first));
  EXPECT_TRUE(reset_link_is_live(*state_, second));

  at(kStart + 60);
  auto done = complete_password_reset(*state_, second, "new password");
  ASSERT_TRUE(done.ok()) << debug_string(done.error());
  EXPECT_EQ(done->id, ada_.id);
  EXPECT_FALSE(reset_link_is_live(*state_, first));
  EXPECT_FALSE(reset_link_is_live(*state_, second));
  EXPECT_EQ(user_for_token(*state_, browser), std::nullopt);
  EXPECT_EQ(user_for_token(*state_, desktop), std::nullopt);
  EXPECT_TRUE(email_is_confirmed(*state_, ada_.id));
  EXPECT_EQ(db_.value("SELECT email_verified_at FROM users"), std::to_string(kStart + 60));
  EXPECT_FALSE(login(*state_, "ada@example.org", "old password").ok());
  EXPECT_TRUE(login(*state_, "ada@example.org", "new password").ok());
  // Confirmation links are not reset links: this one still works (and the first confirmation
  // time stays).
  at(kStart + 120);
  EXPECT_TRUE(confirm_email(*state_, confirmation));
  EXPECT_EQ(db_.value("SELECT email_verified_at FROM users"), std::to_string(kStart + 60));
}

TEST_F(EmailLinks, AnUnreachableDatabaseMeansNothingToDoNeverSuccess) {
  db::ConnectOptions options{
      .host = "127.0.0.1", .port = test::closed_port(), .user = "root", .database = "quarn"};
  auto broken = AuthState::create(
      ServiceConfig{"http://127.0.0.1:8465"},
      db::Pool::create(options, {.acquire_timeout = std::chrono::milliseconds(500)}), clock_);
  const std::string token = new_token();
  EXPECT_EQ(request_password_reset(*broken, "ada@example.org"), ResetOutcome{});
  EXPECT_FALSE(reset_link_is_live(*broken, token));
  EXPECT_EQ(complete_password_reset(*broken, token, "new password").error().kind,
            AuthError::Kind::Internal);
  // Read as confirmed, so that no banner shows and no link is made.
  EXPECT_TRUE(email_is_confirmed(*broken, ada_.id));
  EXPECT_EQ(issue_verification(*broken, ada_.id), std::nullopt);
  EXPECT_FALSE(confirm_email(*broken, token));
}

}  // namespace
}  // namespace quarn::auth
