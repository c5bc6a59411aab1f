/*
 * These tests take a visitor's Cookie header through the session lookup to a user profile, against
 * a real database. The answer has two layers: the outer result fails when the lookup itself could
 * not be done, and the inner optional is empty when nobody is signed in. A session has to be
 * issued for a registered user before its token is found, and revoking it ends that.
 */
#include <gtest/gtest.h>

#include "auth/core/accounts.h"
#include "auth/core/sessions.h"
#include "auth/db/connect_options.h"
#include "auth/db/schema.h"
#include "auth/server/request_context.h"
#include "db/fresh_database.h"

namespace quarn::http {
namespace {

TEST(CurrentUser, FromTheSessionCookie) {
  test::FreshDatabase db;
  auto pool = db::connect_and_migrate(db.url());
  ASSERT_TRUE(pool.ok()) << pool.error().text();
  auto state = auth::AuthState::create(auth::ServiceConfig{"http://127.0.0.1:1"}, pool.value());
  auto user = auth::register_user(*state, "Ada@Example.org", "correct horse", "Ada");
  ASSERT_TRUE(user.ok()) << auth::debug_string(user.error());
  std::string token = auth::issue_session(*state, user.value()).value();

  // The session cookie stands second, so the lookup has to read past another cookie in the same
  // line.
  Headers signed_in{{"Cookie", "quarn_lang=de; quarn_session=" + token}};
  auto found = server::current_user(*state, signed_in);
  ASSERT_TRUE(found.ok() && *found);
  const std::optional<records::UserProfile>& who = *found;
  EXPECT_EQ(who->id, user->id);
  EXPECT_EQ(who->email, "Ada@Example.org");
  EXPECT_EQ(who->display_name, "Ada");

  // Each of these is a successful lookup that finds nobody, not an error.
  const Headers signed_out[] = {
      Headers{},
      Headers{{"Cookie", "quarn_session=" + std::string(64, '0')}},
      Headers{{"Cookie", "quarn_session=" + token + "\xc3\xa9"}},        // a byte above 0x7E
      Headers{{"Cookie", "a=b"}, {"Cookie", "quarn_session=" + token}},  // only the first line
      Headers{{"Authorization", "Bearer " + token}},                     // not a website session
  };
  for (const Headers& h : signed_out) {
    auto nobody = server::current_user(*state, h);
    ASSERT_TRUE(nobody.ok());
    EXPECT_FALSE(*nobody);
  }

  // The headers are the same as before, so the revocation alone changes the answer.
  ASSERT_TRUE(auth::revoke_session(*state, token).ok());
  auto revoked = server::current_user(*state, signed_in);
  ASSERT_TRUE(revoked.ok());
  EXPECT_FALSE(*revoked);
}

// A lookup the database does not answer tells nothing: it is never taken for "signed out".
TEST(CurrentUser, AFailedLookupIsAnError) {
  test::FreshDatabase db;
  db::ConnectOptions options = db::parse_database_url(db.url()).value();
  options.port = 1;  // nothing listens there
  auto state =
      auth::AuthState::create(auth::ServiceConfig{"http://127.0.0.1:1"}, db::Pool::create(options));
  // A cookie of a token's length makes the lookup go to the database, which is what fails here.
  const Headers signed_in{{"Cookie", "quarn_session=" + std::string(64, 'a')}};
  EXPECT_FALSE(server::current_user(*state, signed_in).ok());
  // signed_in_user turns the failed lookup into an answer for the client: 503, with a hint to
  // retry after 5 seconds.
  auto answer = server::signed_in_user(*state, signed_in);
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().status, 503);
  EXPECT_EQ(answer.error().headers.first("Retry-After"), "5");
  // Without a cookie nothing is looked up: the visitor is signed out.
  auto nobody = server::current_user(*state, Headers{});
  ASSERT_TRUE(nobody.ok());
  EXPECT_FALSE(*nobody);
}

}  // namespace
}  // namespace quarn::http
