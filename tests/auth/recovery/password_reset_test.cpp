// The forgotten-password road over HTTP, with the mails the fixture's receiver gets; and the one
// attempt allowance that every limited route draws on.
#include "auth/core/sessions.h"
#include "auth/pages/mail_texts.h"
#include "auth/pages/signin_pages.h"
#include "recovery/mail_service_fixture.h"

namespace quarn::test {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

// Shown in the error box when a spent token is posted. Opening a spent link with GET gives
// link_expired_page instead.
constexpr std::string_view kSpent =
    "This link has expired or has already been used. Please request a new one.";

// Sends the forms a browser would send, with values encoded by form(). The extra headers of forgot
// carry the language cookie that decides the language of the mail.
class PasswordReset : public MailServiceTest {
 protected:
  HttpResult forgot(std::string_view email, std::vector<std::string> headers = {}) {
    return post_form("/forgot", form({{"email", email}}), std::move(headers));
  }
  HttpResult reset(std::string_view token, std::string_view password) {
    return post_form("/reset", form({{"token", token}, {"password", password}}));
  }
  HttpResult sign_in(std::string_view email, std::string_view password) {
    return post_form("/login", form({{"email", email}, {"password", password}, {"state", ""}}));
  }
  // The hidden field that carries the token from one attempt to the next; a refused form without
  // it would leave the visitor unable to try again.
  static std::string token_field(std::string_view token) {
    return R"(<input type="hidden" name="token" value=")" + std::string(token) + "\">";
  }
};

// Whether an address is unknown, a Google account or a local one may show only in the mailbox, not
// in the HTTP answer.
TEST_F(PasswordReset, EveryOutcomeAnswersTheSameBytesAndOnlyAccountsGetMail) {
  const std::string nobody = unique_address("nobody");
  const std::string google = unique_address("google");
  const std::string local = unique_address("local");
  google_account(google);
  db::UserRow user = account(local, "old password");

  // The spaces and upper case check that the lookup trims and ignores case, as both accounts were
  // created with the plain address.
  std::vector<HttpResult> answers = {forgot(nobody), forgot("  " + upper(google)),
                                     forgot(" " + upper(local) + "  ")};
  for (const HttpResult& r : answers) {
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(r.header("Set-Cookie"), std::nullopt);
    EXPECT_EQ(r.body, pages::check_inbox_page());
  }
  // Mail goes out in the background. Without this wait the empty mailbox checked next could just
  // mean that nothing had been sent yet.
  settle();
  EXPECT_TRUE(receiver_.mails_to(nobody).empty());
  std::vector<ReceivedMail> to_google = receiver_.mails_to(google);
  ASSERT_EQ(to_google.size(), 1u);
  // The requests carried no language cookie, so the mails are expected in English.
  pages::MailText notice = pages::google_account_mail_text(base_url(), pages::Lang::en);
  EXPECT_EQ(to_google[0].subject, notice.subject);
  EXPECT_EQ(to_google[0].body, notice.body);
  std::vector<ReceivedMail> to_local = receiver_.mails_to(local);
  ASSERT_EQ(to_local.size(), 1u);
  // The token can't be known beforehand, so it is taken from the mail and put into the expected
  // text; the comparison then covers the rest of the body.
  pages::MailText expected =
      pages::reset_mail_text(base_url(), token_in(to_local[0]), pages::Lang::en);
  EXPECT_EQ(to_local[0].subject, expected.subject);
  EXPECT_EQ(to_local[0].body, expected.body);
  // Only the account with a password got a link stored.
  EXPECT_EQ(count("email_tokens"), "1");
  EXPECT_EQ(db_.value("SELECT user_id FROM email_tokens"), std::to_string(user.id));
}

// Follows one account through the whole road, so the steps depend on each other: two links are
// requested, the newer one is opened, refused once, used, and then tried again.
TEST_F(PasswordReset, TheLinkSetsThePasswordEndsEverySessionConfirmsAndWorksOnce) {
  const std::string address = unique_address("reset");
  db::UserRow user = account(address, "old password");
  // Two sessions opened before the reset stand for two signed-in devices; both must be refused
  // afterwards.
  const std::string browser = auth::issue_session(*state_, user).value();
  const std::string desktop = auth::issue_session(*state_, user).value();

  forgot(address, {"Cookie: quarn_lang=de"});
  // Waiting between the requests fixes the order of the mails, so that mails[0] is the German one
  // with the earlier link.
  settle();
  forgot(address);
  std::vector<ReceivedMail> mails = receiver_.wait_for(address, 2);
  ASSERT_EQ(mails.size(), 2u);
  EXPECT_EQ(mails[0].subject, "Passwort für Quarn Trovik zurücksetzen");
  const std::string earlier = token_in(mails[0]);
  const std::string token = token_in(mails[1]);

  // Opening the page doesn't use up the link; only a successful POST does. The same GET is
  // repeated after the refused password and must return the same page.
  HttpResult page = get("/reset?token=" + token);
  EXPECT_EQ(page.body, pages::reset_form_page(token, std::nullopt));
  // A refused password leaves the link live.
  HttpResult too_short = reset(token, "sieben7");
  EXPECT_EQ(too_short.status, 200);
  EXPECT_THAT(too_short.body, AllOf(HasSubstr(error_box("Password must be at least 8 characters.")),
                                    HasSubstr(token_field(token))));
  EXPECT_EQ(get("/reset?token=" + token).body, page.body);

  // Moves the time away from kStart, so email_verified_at below shows that it was the reset that
  // confirmed the address: the link had reached its mailbox.
  at(kStart + 30);
  HttpResult done = reset(token, "äöüäöüäö");  // 8 characters, none of them ASCII
  ASSERT_EQ(done.status, 303);
  EXPECT_EQ(done.header("Location"), "/dashboard");
  std::optional<std::string> fresh = session_from(done);
  ASSERT_TRUE(fresh.has_value());
  // Max-Age is 30 days: 30 * 86400 = 2592000 seconds.
  EXPECT_EQ(done.header("Set-Cookie"),
            "quarn_session=" + *fresh + "; Path=/; Max-Age=2592000; HttpOnly; SameSite=Lax");
  EXPECT_EQ(get("/app/session/me", {bearer(*fresh)}).status, 200);
  EXPECT_EQ(get("/app/session/me", {bearer(browser)}).status, 401);
  EXPECT_EQ(get("/app/session/me", {bearer(desktop)}).status, 401);
  EXPECT_EQ(db_.value("SELECT email_verified_at FROM users"), std::to_string(kStart + 30));
  // A failed sign-in answers 200 with the form again and a successful one 303, so the status alone
  // tells which password is valid.
  EXPECT_EQ(sign_in(address, "old password").status, 200);
  EXPECT_EQ(sign_in(address, "äöüäöüäö").status, 303);

  // Spent, and the earlier link of the same account went with it.
  HttpResult twice = reset(token, "another password");
  EXPECT_THAT(twice.body, AllOf(HasSubstr(error_box(kSpent)), HasSubstr(token_field(token))));
  EXPECT_EQ(twice.header("Set-Cookie"), std::nullopt);
  EXPECT_EQ(get("/reset?token=" + token).body, pages::link_expired_page());
  EXPECT_EQ(get("/reset?token=" + earlier).body, pages::link_expired_page());
  // The refused second POST must not have changed the password despite its error page.
  EXPECT_EQ(sign_in(address, "another password").status, 200);
}

TEST_F(PasswordReset, TheResetPageWithoutALiveLinkSaysItExpired) {
  // The last path has 64 hex digits, the length of a real token, but was never issued; it gets the
  // same page as a missing or empty token.
  for (std::string_view path : {"/reset", "/reset?token=", "/reset?other=1",
                                "/reset?token=0123456789abcdef0123456789abcdef0123456789abcdef0123"
                                "456789abcdef"}) {
    HttpResult r = get(path);
    EXPECT_EQ(r.status, 200) << path;
    EXPECT_EQ(r.body, pages::link_expired_page()) << path;
  }
  // Unreadable input is refused before any handler runs.
  EXPECT_EQ(post_form("/forgot", "").status, 422);
  // A missing field (here the password) gives 422, while a query parameter given twice gives 400.
  EXPECT_EQ(post_form("/reset", "token=x").status, 422);
  EXPECT_EQ(get("/reset?token=a&token=b").status, 400);
}

// The allowance is shared, not kept per route: no route here is used more than three times before
// all four are refused.
TEST_F(PasswordReset, OneAllowanceOfTenAttemptsForEveryLimitedRoute) {
  const std::string address = unique_address("limit");
  db::UserRow user = account(address, "a good password");
  const std::string session = auth::issue_session(*state_, user).value();
  for (int i = 0; i < 10; ++i) {
    HttpResult r;
    // Ten rounds give three sign-ins, three registrations, two reset requests and two confirmation
    // requests. Wrong passwords and invalid input count as well.
    switch (i % 4) {
      case 0:
        r = sign_in(address, "wrong password");
        break;
      case 1:
        r = post_form("/register", form({{"email", "x"}, {"password", "p"}, {"state", ""}}));
        break;
      case 2:
        r = forgot("nobody@example.org");
        break;
      default:
        r = post_form("/account/verify", "", {cookie(session)});
        break;
    }
    EXPECT_THAT(r.body, Not(HasSubstr(kTooMany))) << i;
  }
  settle();
  // Taken once the outbox is idle, as the base for showing that the refused requests store no
  // further link.
  const std::string tokens = count("email_tokens");

  // Even the right password is refused, so the allowance is checked before the password can
  // matter.
  HttpResult login = sign_in(address, "a good password");
  EXPECT_THAT(login.body, AllOf(HasSubstr(R"(<form id="f-signin" class="active")"),
                                HasSubstr(error_box(kTooMany))));
  HttpResult create =
      post_form("/register",
                form({{"email", "new@example.org"}, {"password", "long enough"}, {"state", ""}}));
  EXPECT_THAT(create.body, AllOf(HasSubstr(R"(<form id="f-create" class="active")"),
                                 HasSubstr(error_box(kTooMany))));
  HttpResult mail = forgot(" " + address);
  // The address comes back as typed, with its leading space.
  EXPECT_EQ(mail.body, pages::forgot_form_page(pages::FormError{kTooMany, false}, " " + address));
  HttpResult resend = post_form("/account/verify", "", {cookie(session)});
  EXPECT_THAT(resend.body, AllOf(HasSubstr("One moment"), HasSubstr(kTooMany)));
  settle();
  EXPECT_EQ(count("email_tokens"), tokens);
  EXPECT_EQ(count("users"), "1");
}

// Without mail-server settings nothing is mailed, nothing counts against the allowance, and
// registration still works.
class WithoutMail : public ServiceTest {};

// Each of the six rounds makes two POST requests to mail routes, twelve in all and more than the
// ten attempts allowed, so the sign-in afterwards would fail if they were counted.
TEST_F(WithoutMail, TheMailRoutesSayMailIsNotSetUp) {
  db::UserRow user = account("ada@example.org", "a good password");
  const std::string session = auth::issue_session(*state_, user).value();
  for (int i = 0; i < 6; ++i) {
    for (const HttpResult& r : {get("/forgot"), post_form("/forgot", "email=ada%40example.org"),
                                post_form("/account/verify", "", {cookie(session)})}) {
      EXPECT_EQ(r.status, 200);
      EXPECT_THAT(r.body, HasSubstr(pages::html_escape(kMailNotSetUp)));
    }
  }
  // The check for a session comes before the one for mail settings: a signed-out visitor is sent
  // to the sign-in page.
  EXPECT_EQ(post_form("/account/verify", "").header("Location"), "/login");
  EXPECT_EQ(post_form("/forgot", "").status, 422);
  // Twelve mail requests counted nothing.
  EXPECT_EQ(post_form("/login", "email=ada%40example.org&password=a+good+password&state=").status,
            303);
  HttpResult created =
      post_form("/register", "email=new%40example.org&password=a+good+password&state=");
  EXPECT_EQ(created.status, 303);
  // The outbox exists without mail settings too. Waiting for it makes sure that registration
  // leaves no late work that could still store a link.
  state_->mail_outbox->wait_idle();
  EXPECT_EQ(db_.value("SELECT COUNT(*) FROM email_tokens"), "0");
}

}  // namespace
}  // namespace quarn::test
