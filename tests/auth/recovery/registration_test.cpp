// POST /register over HTTP: refusals, the signed-in result, the confirmation mail it starts and
// what the link in that mail does; asking for a new link.
#include "auth/core/app_login.h"
#include "auth/core/sessions.h"
#include "auth/pages/mail_texts.h"
#include "json/read.h"
#include "recovery/mail_service_fixture.h"

namespace quarn::test {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

// The first words only a working link shows; a spent link must answer with kConfirmationSpent and
// without this text.
constexpr std::string_view kConfirmed = "Your email address is confirmed. Thank you.";
constexpr std::string_view kConfirmationSpent =
    "This confirmation link has expired or has already been used. You can send yourself a new "
    "one from your dashboard.";
constexpr std::string_view kSent =
    "Confirmation sent. Check your inbox — the link works for a week.";

// Posts the registration form with an empty display name. A non-empty state ties the registration
// to a desktop sign-in that is waiting for it.
class Registration : public MailServiceTest {
 protected:
  HttpResult register_account(std::string_view email, std::string_view password,
                              std::string_view state = "", std::vector<std::string> headers = {}) {
    return post_form(
        "/register",
        form({{"display_name", ""}, {"email", email}, {"password", password}, {"state", state}}),
        std::move(headers));
  }
  static std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    // Searching on from at + 1 would count overlapping matches too; the attribute text looked for
    // here can't overlap itself.
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
};

// An address held by a Google account is as taken as one with a password, and case and outer
// spaces make no difference.
TEST_F(Registration, RefusalsShowTheCreateTabWithTheAddressAsTyped) {
  account("taken@example.org", "a good password");
  google_account("google@example.org");
  struct Case {
    std::string email;
    std::string password;
    std::string error;
  };
  const std::string taken = "An account with this email already exists. Sign in instead.";
  const std::string short_password = "Password must be at least 8 characters.";
  const std::string bad_address = "Please enter a valid email address.";
  // Seven rows stay within the ten attempts that registration shares with the other limited
  // routes. More than ten in one test would get the "Too many attempts" text instead of the error
  // expected. The longest address has 315 + 12 = 327 characters.
  const Case cases[] = {
      {" TAKEN@Example.org ", "another password", taken},
      {"google@example.org", "another password", taken},
      {"new@example.org", "seven77", short_password},
      {"new@example.org", "äöüäöüä", short_password},  // 14 bytes, 7 characters
      {"not an address", "short", bad_address},        // the address error wins
      {"ada@", "a good password", bad_address},
      // Longer than the column holds: refused here, not by the database as a server error.
      {std::string(315, 'a') + "@example.org", "a good password", bad_address},
  };
  const std::string users = count("users");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.email);
    HttpResult r = register_account(c.email, c.password);
    EXPECT_EQ(r.status, 200);
    EXPECT_THAT(r.body, AllOf(HasSubstr(R"(<form id="f-create" class="active")"),
                              HasSubstr(error_box(c.error))));
    // The address stands in two fields of the page, escaped but otherwise untouched, spaces and
    // case included.
    EXPECT_EQ(occurrences(r.body, "value=\"" + pages::html_escape(c.email) + "\""), 2u);
    EXPECT_EQ(r.header("Set-Cookie"), std::nullopt);
  }
  EXPECT_EQ(count("users"), users);
  settle();
  // Neither the refusals nor the two accounts made directly in the database may have stored a
  // confirmation link.
  EXPECT_EQ(count("email_tokens"), "0");
}

// Only a plain address is an account's address: nothing a mail header could read as a name
// with another mailbox, a quoted part, a list or a second line. No account, no mail.
TEST_F(Registration, AnAddressThatIsNotPlainIsRefused) {
  const std::string attacker = unique_address("attacker");
  // The rows cover angle brackets, quotes, a comma, a second @, a line break and a tab. Eight
  // posts again stay below the ten attempts allowed.
  const std::string cases[] = {
      "victim@example.org<" + attacker + ">",
      "Victim<" + attacker + ">",
      "<" + attacker + ">",
      "\"victim\"@example.org",
      "victim@example.org," + attacker,
      "victim@example.org@" + attacker,
      "victim@example.org\r\nBcc:" + attacker,
      "victim\t@example.org",
  };
  const std::string users = count("users");
  for (const std::string& email : cases) {
    SCOPED_TRACE(email);
    HttpResult r = register_account(email, "a good password");
    EXPECT_EQ(r.status, 200);
    EXPECT_THAT(r.body, AllOf(HasSubstr(R"(<form id="f-create" class="active")"),
                              HasSubstr(error_box("Please enter a valid email address."))));
    EXPECT_EQ(r.header("Set-Cookie"), std::nullopt);
  }
  EXPECT_EQ(count("users"), users);
  // The mailbox is read only after the outbox is idle; an earlier look could miss a mail still on
  // its way.
  settle();
  EXPECT_EQ(receiver_.mails_to(attacker).size(), 0u);
}

// Registration signs the visitor in at once, before the address is confirmed; the link in the mail
// only sets email_verified_at.
TEST_F(Registration, SuccessSignsInAndMailsALinkThatConfirmsOnce) {
  // An upper-case address makes it visible that the stored form keeps its case, although lookups
  // ignore it.
  const std::string address = upper(unique_address("reg"));
  HttpResult r =
      register_account("  " + address + " ", "a good password", "", {"Cookie: quarn_lang=de"});
  ASSERT_EQ(r.status, 303);
  EXPECT_EQ(r.header("Location"), "/dashboard");
  std::optional<std::string> session = session_from(r);
  ASSERT_TRUE(session.has_value());
  HttpResult me = get("/app/session/me", {bearer(*session)});
  ASSERT_EQ(me.status, 200);
  EXPECT_EQ(json::parse(me.body).value().find("email")->as_string(), address);

  // The mail goes to the address as stored (trimmed, case kept), in the cookie's language.
  std::vector<ReceivedMail> mails = receiver_.wait_for(address);
  ASSERT_EQ(mails.size(), 1u);
  const std::string token = token_in(mails[0]);
  EXPECT_EQ(token.size(), 64u);
  pages::MailText expected = pages::confirmation_mail_text(base_url(), token, pages::Lang::de);
  EXPECT_EQ(mails[0].subject, expected.subject);
  EXPECT_EQ(mails[0].body, expected.body);
  // Still unset after registering and mailing: only opening the link may fill it.
  EXPECT_EQ(db_.value("SELECT email_verified_at FROM users"), "");

  HttpResult first = get("/verify?token=" + token);
  EXPECT_EQ(first.status, 200);
  EXPECT_THAT(first.body, HasSubstr(kConfirmed));
  // The time hasn't been moved in this test, so the confirmation carries kStart.
  EXPECT_EQ(db_.value("SELECT email_verified_at FROM users"), std::to_string(kStart));
  HttpResult again = get("/verify?token=" + token);
  EXPECT_THAT(again.body, AllOf(HasSubstr(kConfirmationSpent), Not(HasSubstr(kConfirmed))));
}

// With a waiting desktop sign-in the answer is a page with a question (200), not the redirect to
// the dashboard. The program gets nothing from polling until the visitor agrees on that page.
TEST_F(Registration, WithAWaitingDesktopSignInTheProgramGetsTheNewAccount) {
  const std::string state = auth::begin_app_login(*state_)->state;
  const std::string address = unique_address("app");
  HttpResult r = register_account(address, "a good password", state);
  EXPECT_EQ(r.status, 200);
  EXPECT_THAT(r.body, HasSubstr("A desktop program is asking for access to your account."));
  EXPECT_FALSE(auth::poll_app_login(*state_, state)) << "not before the visitor confirms";
  EXPECT_THAT(confirm_app_sign_in(r, state).body, HasSubstr("Signed in as"));
  std::optional<records::PollLogin> handed = auth::poll_app_login(*state_, state);
  // Stops the test here if nothing was handed over, because the next line reads through the
  // optional.
  ASSERT_TRUE(handed.has_value());
  EXPECT_EQ(handed->profile.email, address);
  EXPECT_EQ(receiver_.wait_for(address).size(), 1u);
}

// Unlike password resets, where using one link ends the others of the account, confirmation links
// live side by side, and using one leaves the other valid.
TEST_F(Registration, ANewLinkOnRequestUntilTheAddressIsConfirmed) {
  const std::string address = unique_address("resend");
  db::UserRow user = account(address, "a good password");
  const std::string session = auth::issue_session(*state_, user).value();
  EXPECT_EQ(post_form("/account/verify", "").header("Location"), "/login") << "signed out";

  // Two requests: two mails, two live links. The pages stay English; the mail follows the cookie.
  for (const char* lang : {"de", "en"}) {
    HttpResult r =
        post_form("/account/verify", "", {cookie(session) + "; quarn_lang=" + std::string(lang)});
    EXPECT_EQ(r.status, 200);
    EXPECT_THAT(r.body, HasSubstr(kSent));
    // Finishing the first mail before the second request keeps the German one at mails[0].
    settle();
  }
  std::vector<ReceivedMail> mails = receiver_.wait_for(address, 2);
  ASSERT_EQ(mails.size(), 2u);
  EXPECT_EQ(mails[0].subject, "Bestätige deine E-Mail-Adresse");
  EXPECT_EQ(mails[1].subject, "Confirm your email address");
  EXPECT_EQ(count("email_tokens WHERE purpose = 'verify' AND used_at IS NULL"), "2");

  // Uses the newer link first, so that the older one can be tried on an address that is already
  // confirmed.
  EXPECT_THAT(get("/verify?token=" + token_in(mails[1])).body, HasSubstr(kConfirmed));
  // Confirmed: the request is answered alike, but no link is stored and no mail goes out.
  EXPECT_THAT(post_form("/account/verify", "", {cookie(session)}).body, HasSubstr(kSent));
  settle();
  // Still the two links from the loop, counted whether used or not.
  EXPECT_EQ(count("email_tokens"), "2");
  EXPECT_EQ(receiver_.mails_to(address).size(), 2u);
  // The older link still works, and the first confirmation time stays.
  at(kStart + 5);
  EXPECT_THAT(get("/verify?token=" + token_in(mails[0])).body, HasSubstr(kConfirmed));
  // The older link was opened at kStart + 5, yet the column keeps kStart: a repeated confirmation
  // doesn't overwrite the first time.
  EXPECT_EQ(db_.value("SELECT email_verified_at FROM users"), std::to_string(kStart));
}

}  // namespace
}  // namespace quarn::test
