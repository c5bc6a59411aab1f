// GET /verify over HTTP: refusals that must not reach the database, and links of the wrong kind.
#include "auth/core/password_reset.h"
#include "auth/db/connect_options.h"
#include "recovery/mail_service_fixture.h"

namespace quarn::test {
namespace {

using ::testing::HasSubstr;

constexpr std::string_view kConfirmationSpent =
    "This confirmation link has expired or has already been used. You can send yourself a new "
    "one from your dashboard.";

class Confirmation : public MailServiceTest {};

TEST_F(Confirmation, AnAbsentOrEmptyTokenNeverReachesTheDatabase) {
  // A pool that has not opened a connection yet shows whether anything asked for one.
  auto pool = db::Pool::create(db::parse_database_url(db_.url()).value());
  auth::ServiceConfig config;
  config.smtp = receiver_.starttls_settings();
  start(std::move(config), receiver_.trusted(), pool);
  for (std::string_view path : {"/verify", "/verify?token=", "/verify?other=x"}) {
    HttpResult r = get(path);
    EXPECT_EQ(r.status, 200) << path;
    EXPECT_THAT(r.body, HasSubstr(kConfirmationSpent)) << path;
  }
  EXPECT_EQ(pool->stats().open, 0u);
  EXPECT_THAT(get("/verify?token=abc").body, HasSubstr(kConfirmationSpent));
  EXPECT_EQ(pool->stats().open, 1u) << "a token is looked up";
}

TEST_F(Confirmation, AResetLinkConfirmsNothingAndStaysUsable) {
  const std::string address = unique_address("cross");
  account(address, "old password");
  auth::ResetOutcome reset = auth::request_password_reset(*state_, address);
  ASSERT_EQ(reset.kind, auth::ResetOutcome::Kind::LinkIssued);
  EXPECT_THAT(get("/verify?token=" + reset.token).body, HasSubstr(kConfirmationSpent));
  EXPECT_EQ(db_.value("SELECT email_verified_at FROM users"), "");
  EXPECT_EQ(post_form("/reset", form({{"token", reset.token}, {"password", "new password"}}))
                .header("Location"),
            "/dashboard");
}

}  // namespace
}  // namespace quarn::test
