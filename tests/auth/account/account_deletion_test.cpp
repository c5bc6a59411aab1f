// Account deletion over HTTP, and the confirmation rules of the account core beneath it.
#include "auth/core/account_deletion.h"

#include <gmock/gmock.h>

#include "appapi/service_fixture.h"
#include "auth/core/credentials.h"
#include "auth/core/sessions.h"
#include "auth/db/users.h"
#include "auth/pages/escape.h"

namespace quarn::test {
namespace {

using ::testing::HasSubstr;

// The tests compare this with the whole Set-Cookie header, so the order of the attributes counts
// too. Max-Age=0 makes the browser drop the cookie at once.
constexpr std::string_view kCleared = "quarn_session=; Path=/; Max-Age=0; HttpOnly; SameSite=Lax";
constexpr std::string_view kWrongPassword = "That password is not correct.";
// The page asks for the address "exactly", yet letter case and surrounding blanks are forgiven, as
// the Google account test shows.
constexpr std::string_view kTypeAddress = "Please type your email address exactly to confirm.";

class AccountDeletion : public ServiceTest {
 protected:
  // The typed text is URL-encoded, so blanks and tabs reach the server as typed and any trimming
  // seen in a test is the server's own.
  HttpResult delete_with(std::string_view typed, const std::string& session) {
    return post_form("/account/delete", "confirmation=" + pages::url_encode(typed),
                     {cookie(session)});
  }
  // Writes the row directly, with no password. The id is then looked up by provider alone, so a
  // test should make at most one such account.
  uint64_t google_account(std::string_view email) {
    db_.exec(
        "INSERT INTO users (email, email_normalized, display_name, provider, google_sub, "
        "created_at) VALUES ('" +
        std::string(email) + "', LOWER('" + std::string(email) + "'), 'G', 'google', 'sub-1', 1)");
    return std::stoull(db_.value("SELECT id FROM users WHERE provider = 'google'"));
  }
  // Issues the session through the auth core instead of the sign-in form, so a test can hold
  // several sessions of one user without posting a password.
  std::string session_of(uint64_t id) {
    // The stored row, since a session is issued only for the password the account still has.
    auto user = db::find_user_by_id(*state_->pool, id).value();
    return auth::issue_session(*state_, user.value()).value();
  }
  bool exists(uint64_t id) {
    return db_.value("SELECT COUNT(*) FROM users WHERE id = " + std::to_string(id)) == "1";
  }
};

TEST_F(AccountDeletion, AWrongOrPaddedPasswordIsRefusedAndKeepsEverything) {
  struct Case {
    std::string_view password, typed, page;
  };
  // The typed text is trimmed before it is checked, so a password that itself begins or ends
  // with white space can never confirm.
  const Case cases[] = {
      {"correct horse", "correct horsE", kWrongPassword},
      {"correct horse", "", kWrongPassword},
      {" padded pass ", " padded pass ", kWrongPassword},
      {"trailing pass\t", "trailing pass\t", kWrongPassword},
  };
  for (const Case& c : cases) {
    // Every case registers the same address, so the user of the case before has to go first.
    db_.exec("DELETE FROM users");
    db::UserRow user = account("ada@x.org", c.password);
    const std::string session = session_of(user.id);
    // For the third case " padded pass " is checked as "padded pass", which differs from the
    // stored password, so even the exact text is refused.
    HttpResult r = delete_with(c.typed, session);
    // A refusal is an ordinary page carrying a message, not an error status.
    EXPECT_EQ(r.status, 200) << c.typed;
    EXPECT_THAT(r.body, HasSubstr("<p>" + std::string(c.page) + "</p>")) << c.typed;
    // No cookie header may come back here: a clearing one would sign the user out over a mistyped
    // password.
    EXPECT_EQ(r.header("Set-Cookie"), std::nullopt) << c.typed;
    EXPECT_TRUE(exists(user.id)) << c.typed;
    // The same session string, sent as a bearer token this time, must still be accepted after the
    // refusal.
    EXPECT_EQ(get("/app/session/me", {bearer(session)}).status, 200) << c.typed;
  }
}

TEST_F(AccountDeletion, TheRightPasswordDeletesTheAccountWithItsSessionsScansAndLinks) {
  db::UserRow ada = account("ada@x.org", "correct horse");
  const std::string here = session_of(ada.id);
  // A second session of the same user, which takes no part in the deletion and is tried again
  // afterwards.
  const std::string elsewhere = session_of(ada.id);
  const std::string id = std::to_string(ada.id);
  db_.exec(
      "INSERT INTO scans (user_id, scan_key, repo_name, repo_path, head_branch, scanned_at, "
      "analyzed_commits, code_only, duration_ms, critical, high, medium, low, tracked_files, "
      "report_json, created_at) VALUES (" +
      id +
      ", 'k', 'r', '/r', 'main', 1, 1, 1, 1, 0, 0, "
      "0, 0, 1, '{}', 1)");
  // The expiry lies far in the future, so the row can't be missing later merely for having
  // expired.
  db_.exec(
      "INSERT INTO email_tokens (user_id, purpose, token_hash, created_at, expires_at) "
      "VALUES (" +
      id + ", 'reset', '" + std::string(64, 'a') + "', 1, 9999999999)");

  // Surrounding blanks typed around the right password do not matter.
  HttpResult r = delete_with("  correct horse \t", here);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.header("Set-Cookie"), kCleared);
  EXPECT_THAT(r.body, HasSubstr("Your account and its scans have been deleted."));
  // Whole tables are counted, which works because ada is the only user in this test; both sessions
  // must be gone.
  for (std::string_view table : {"users", "sessions", "scans", "email_tokens"}) {
    EXPECT_EQ(db_.value("SELECT COUNT(*) FROM " + std::string(table)), "0") << table;
  }
  // Another browser of the same user is signed out at its next request.
  HttpResult later = get("/account/export", {cookie(elsewhere)});
  EXPECT_EQ(later.status, 303);
  EXPECT_EQ(later.header("Location"), "/login");
  // The deleted account gets the same answer as a wrong password would.
  EXPECT_THAT(post_form("/login", "email=ada%40x.org&password=correct+horse&state=").body,
              HasSubstr("Email or password is incorrect."));
}

TEST_F(AccountDeletion, AGoogleAccountIsDeletedByTypingItsAddressInAnyCase) {
  const uint64_t id = google_account("Grace@X.org");
  const std::string session = session_of(id);
  // A well-formed address that isn't the account's own; the domain differs.
  HttpResult other = delete_with("grace@y.org", session);
  EXPECT_THAT(other.body, HasSubstr(kTypeAddress));
  EXPECT_TRUE(exists(id));
  // A password-looking text is no address either.
  EXPECT_THAT(delete_with("correct horse", session).body, HasSubstr(kTypeAddress));

  HttpResult r = delete_with("  GRACE@x.ORG ", session);
  EXPECT_EQ(r.header("Set-Cookie"), kCleared);
  EXPECT_FALSE(exists(id));
}

TEST_F(AccountDeletion, TheFormIsReadFirstThenTheSessionIsRequired) {
  db::UserRow ada = account("ada@x.org", "correct horse");
  HttpResult signed_out = post_form("/account/delete", "confirmation=correct+horse");
  EXPECT_EQ(signed_out.status, 303);
  EXPECT_EQ(signed_out.header("Location"), "/login");
  // This request lacks both the session and the right field. Getting 422 instead of the redirect
  // to /login proves that the form is parsed before the session is looked at.
  HttpResult no_field = post_form("/account/delete", "confirm=correct+horse");
  EXPECT_EQ(no_field.status, 422);
  EXPECT_EQ(no_field.body, "Failed to deserialize form body: missing field `confirmation`");
  EXPECT_TRUE(exists(ada.id));
}

TEST_F(AccountDeletion, OverHttpsTheClearingCookieIsSecure) {
  auth::ServiceConfig config;
  // The https scheme is what should add "; Secure" to the clearing cookie.
  config.public_url = "https://accounts.quarn.example";
  start(std::move(config));
  db::UserRow ada = account("ada@x.org", "correct horse");
  HttpResult r = delete_with("correct horse", session_of(ada.id));
  EXPECT_EQ(r.header("Set-Cookie"), std::string(kCleared) + "; Secure");
}

// Whoever holds a session (a stolen one, say) guesses the password no faster here than on the
// sign-in form: every try of a signed-in user counts against the same allowance.
TEST_F(AccountDeletion, TriesShareTheSignInAllowance) {
  db::UserRow ada = account("ada@x.org", "correct horse");
  const std::string session = session_of(ada.id);
  // Five tries here and five on the deletion form make ten. Neither form reaches the limit alone,
  // so a refusal of the eleventh shows that they share one count.
  for (int i = 0; i < 5; ++i) {
    EXPECT_THAT(
        post_form("/login", "email=ada%40x.org&password=wrong" + std::to_string(i) + "&state=")
            .body,
        HasSubstr("Email or password is incorrect."))
        << i;
  }
  for (int i = 0; i < 5; ++i) {
    EXPECT_THAT(delete_with("wrong" + std::to_string(i), session).body,
                HasSubstr("<p>" + std::string(kWrongPassword) + "</p>"))
        << i;
  }
  // The eleventh try within 900 seconds is refused, the right password too; nothing is deleted.
  HttpResult refused = delete_with("correct horse", session);
  EXPECT_EQ(refused.status, 200);
  EXPECT_THAT(refused.body,
              HasSubstr("<p>Too many attempts. Please wait a few minutes and try again.</p>"));
  EXPECT_EQ(refused.header("Set-Cookie"), std::nullopt);
  EXPECT_TRUE(exists(ada.id));
  // The sharing holds the other way round too: sign-in is now refused even with the right
  // password.
  EXPECT_THAT(post_form("/login", "email=ada%40x.org&password=correct+horse&state=").body,
              HasSubstr("Too many attempts."));

  // A request without a session counts nothing.
  at(kStart + 900);
  // Twelve is more than the ten tries allowed, so if these counted, the deletion below would be
  // refused.
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(post_form("/account/delete", "confirmation=x").status, 303);
  }
  EXPECT_EQ(delete_with("correct horse", session).header("Set-Cookie"), std::string(kCleared));
  EXPECT_FALSE(exists(ada.id));
}

// Adds nothing to the fixture; it groups the tests that call the auth core directly, without HTTP.
class DeletionRules : public AccountDeletion {};

// The core doesn't trim, so one extra blank is a wrong password here, while the HTTP form accepts
// it.
TEST_F(DeletionRules, TheCoreComparesThePasswordExactlyAsGiven) {
  db::UserRow ada = account("ada@x.org", "correct horse");
  struct Case {
    uint64_t id;
    std::string_view typed;
    // Empty means that the confirmation must succeed.
    std::optional<auth::AuthError> error;
  };
  const Case cases[] = {
      {ada.id, "correct horse ", auth::AuthError::validation(std::string(kWrongPassword))},
      {ada.id, " correct horse", auth::AuthError::validation(std::string(kWrongPassword))},
      {ada.id + 1000, "correct horse", auth::AuthError::invalid_credentials()},
      {ada.id, "correct horse", std::nullopt},
  };
  for (const Case& c : cases) {
    auto confirmed = auth::confirm_deletion(*state_, c.id, c.typed);
    EXPECT_EQ(confirmed.ok(), !c.error) << c.typed;
    // Both sides must hold an error before they are compared; a mismatch has already been reported
    // by the check above.
    if (c.error && !confirmed.ok()) {
      EXPECT_EQ(confirmed.error(), *c.error) << c.typed;
    }
  }
  // The last case was confirmed, yet the account remains: confirming only checks, and deleting is
  // a separate step.
  EXPECT_TRUE(exists(ada.id));
}

TEST_F(DeletionRules, RemovalByAddressTakesAnyCaseAndIgnoresUnknownAddresses) {
  db::UserRow ada = account("ada@x.org", "correct horse");
  auth::delete_user_by_email(*state_, "nobody@x.org");
  EXPECT_TRUE(exists(ada.id));
  // Surrounding blanks are ignored here as well as case.
  auth::delete_user_by_email(*state_, " ADA@X.org ");
  EXPECT_FALSE(exists(ada.id));
}

}  // namespace
}  // namespace quarn::test
