// The website's password sign-in, the hand-off to a waiting desktop program and sign-out, over
// HTTP against the test database.
#include <gmock/gmock.h>

#include "appapi/service_fixture.h"
#include "auth/core/app_login.h"
#include "auth/core/sessions.h"
#include "auth/pages/escape.h"
#include "auth/server/login_handlers.h"
#include "json/read.h"

namespace quarn::test {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::string_view kExpired =
    "This login link has expired. Start again from the app by pressing Sign in.";
constexpr std::string_view kTooMany = "Too many attempts. Please wait a few minutes and try again.";
constexpr std::string_view kIncorrect = "Email or password is incorrect.";

class Login : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    ada_ = account("ada@x.org", "correct horse", "Ada");
  }
  // Starts a desktop sign-in as the program does and returns the state from its JSON answer. Each
  // call opens another one, so two states can wait side by side.
  std::string begin() {
    return json::parse(post("/app/session/begin", "", "").body).value().find("state")->as_string();
  }
  // Sends all three fields each time: without a state the form says "state=", which the service
  // treats as a plain browser sign-in. Encoding keeps spaces, quotes and the @ of a typed address
  // intact on the way.
  HttpResult sign_in(std::string_view email, std::string_view password, std::string_view state = "",
                     std::vector<std::string> headers = {}) {
    return post_form("/login",
                     "email=" + pages::url_encode(email) + "&password=" +
                         pages::url_encode(password) + "&state=" + pages::url_encode(state),
                     std::move(headers));
  }
  // A browser session of Ada's.
  std::string browser() { return auth::issue_session(*state_, ada_).value(); }
  static std::string error_box(std::string_view text) {
    return R"(<div class="err" id="form-error" role="alert">)" + pages::html_escape(text) +
           "</div>";
  }
  static std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  // A refused sign-in answers 200 as well, and so do the expired and confirmation pages, so the
  // status alone proves nothing; the active form in the body tells them apart.
  static bool is_sign_in_form(const HttpResult& r) {
    return r.status == 200 &&
           r.body.find(R"(<form id="f-signin" class="active")") != std::string::npos;
  }

  db::UserRow ada_;
};

TEST_F(Login, WrongPasswordAndUnknownAddressAnswerAlikeAndKeepWhatWasTyped) {
  for (auto [email, password] :
       {std::pair{"  Ada@X.org ", "wrong"}, {"nobody@x.org", "correct horse"}}) {
    HttpResult r = sign_in(email, password);
    EXPECT_TRUE(is_sign_in_form(r)) << email;
    EXPECT_THAT(r.body, HasSubstr(error_box(kIncorrect)));
    // The field gets the address back as typed, with its spaces and capitals, although the lookup
    // uses the trimmed and lower-cased form.
    EXPECT_THAT(r.body, HasSubstr("name=\"email\" value=\"" + pages::html_escape(email) + "\""));
    // The address and the password say the error describes them and refused them; the focus is
    // on the address.
    EXPECT_THAT(r.body, HasSubstr(R"( autocomplete="email" required aria-describedby="form-error" )"
                                  R"(aria-invalid="true" autofocus>)"));
    EXPECT_THAT(r.body, HasSubstr(R"( autocomplete="current-password" required )"
                                  R"(aria-describedby="form-error" aria-invalid="true">)"));
    EXPECT_EQ(r.header("Set-Cookie"), std::nullopt);
  }
  // The address is looked up trimmed and lower-cased.
  HttpResult ok = sign_in("  ADA@x.ORG ", "correct horse");
  EXPECT_EQ(ok.status, 303);
  EXPECT_EQ(ok.header("Location"), "/dashboard");
  EXPECT_EQ(ok.body, "");
  std::optional<std::string> token = session_from(ok);
  ASSERT_TRUE(token.has_value());
  // Max-Age is 30 days: 30 * 86400 = 2592000 seconds. Secure is absent here; a service with an
  // https address adds it.
  EXPECT_EQ(ok.header("Set-Cookie"),
            "quarn_session=" + *token + "; Path=/; Max-Age=2592000; HttpOnly; SameSite=Lax");
  EXPECT_EQ(get("/app/session/me", {bearer(*token)}).status, 200);
}

// Without the same hashing work for an unknown address, the answer's time would tell which
// addresses have an account. Counted, not timed: bench/http/service has the figures.
TEST_F(Login, AnUnknownAddressCostsThePasswordHashAWrongPasswordDoes) {
  struct Case {
    const char* what;
    std::string email, password;
  } cases[] = {
      {"unknown address", "nobody@x.org", "correct horse"},
      {"wrong password", "ada@x.org", "wrong horse"},
      {"right password", "ada@x.org", "correct horse"},
  };
  for (const Case& c : cases) {
    // Takes the difference because the counter runs on from case to case. The unknown address has
    // no stored hash to compare with, yet it must cost one check too.
    const uint64_t before = state_->password_checks;
    sign_in(c.email, c.password);
    EXPECT_EQ(state_->password_checks - before, 1u) << c.what;
  }
}

TEST_F(Login, AGoogleAccountIsSentToGoogleWhateverThePassword) {
  db_.exec(
      "INSERT INTO users (email, email_normalized, display_name, provider, google_sub, "
      "created_at) VALUES ('g@x.org', 'g@x.org', 'G', 'google', 'sub-1', 1)");
  for (std::string_view password : {"", "anything at all"}) {
    HttpResult r = sign_in("g@x.org", password);
    EXPECT_THAT(r.body,
                HasSubstr(error_box(
                    R"(This account was created with Google. Use "Continue with Google".)")));
  }
}

TEST_F(Login, TheEleventhAttemptFromOneClientIsRefusedEvenWithTheRightPassword) {
  // A lapsed state is answered before the limiter and does not count.
  for (int i = 0; i < 3; ++i)
    EXPECT_THAT(sign_in("ada@x.org", "correct horse", "wbo-z-wozb-eykff").body,
                HasSubstr(kExpired));
  // A body that is not a form is refused before the limiter as well.
  EXPECT_EQ(post_json("/login", R"({"email":"ada@x.org"})").status, 415);
  // Odd rounds sign in and even rounds fail, five of each. Had the three lapsed states above
  // counted, the allowance of ten would run out after i = 6 and round 7 would show the refusal.
  for (int i = 0; i < 10; ++i) {
    // Successful sign-ins use up the allowance like failed ones.
    HttpResult r = i % 2 ? sign_in("ada@x.org", "correct horse") : sign_in("ada@x.org", "nope");
    EXPECT_EQ(r.status, i % 2 ? 303 : 200) << i;
    EXPECT_THAT(r.body, Not(HasSubstr(kTooMany))) << i;
  }
  const std::string state = begin();
  // The password is right and the state is waiting, so nothing but the limiter can be the cause.
  // The page keeps the state in its form, and a later try can still serve the desktop program.
  HttpResult refused = sign_in("Ada@x.org", "correct horse", state);
  EXPECT_TRUE(is_sign_in_form(refused));
  EXPECT_THAT(refused.body, AllOf(HasSubstr(error_box(kTooMany)), HasSubstr(R"(value="Ada@x.org")"),
                                  HasSubstr(R"(name="state" value=")" + state + "\"")));
  // Too many attempts refuses the attempt, not what was typed: described, never invalid.
  EXPECT_THAT(refused.body, AllOf(HasSubstr(R"(required aria-describedby="form-error" autofocus>)"),
                                  Not(HasSubstr("aria-invalid"))));
  EXPECT_EQ(refused.header("Set-Cookie"), std::nullopt);
  EXPECT_THAT(sign_in("ada@x.org", "correct horse").body, HasSubstr(kTooMany));

  // The allowance comes back once the oldest attempts are 900 seconds old.
  at(kStart + 900);
  EXPECT_EQ(sign_in("ada@x.org", "correct horse").status, 303);
}

// Behind a proxy the client can write any x-forwarded-for it likes; the proxy appends the
// address it really came from. Rotating the written part must not buy new attempts.
TEST_F(Login, ARotatedForwardedForDoesNotEscapeTheLimiter) {
  start(auth::ServiceConfig{"https://quarn.example"});  // a public address: a proxy may be there
  ASSERT_TRUE(state_->trust_forwarded);
  auto from = [](int written, const char* real) {
    return std::vector<std::string>{"X-Forwarded-For: 10.0." + std::to_string(written) + ".1, " +
                                    real};
  };
  for (int i = 0; i < 10; ++i) {
    EXPECT_THAT(sign_in("ada@x.org", "wrong", "", from(i, "198.51.100.7")).body,
                HasSubstr(kIncorrect))
        << i;
  }
  // Five more written addresses that were not seen before are refused all the same, as the last
  // entry has used up its ten.
  for (int i = 10; i < 15; ++i) {
    EXPECT_THAT(sign_in("ada@x.org", "wrong", "", from(i, "198.51.100.7")).body,
                HasSubstr(kTooMany))
        << i;
  }
  // Another client behind the same proxy has an allowance of its own.
  EXPECT_EQ(sign_in("ada@x.org", "correct horse", "", from(0, "198.51.100.8")).status, 303);
}

// One client is one IPv4 address (however it is written) or one IPv6 /64: moving to another
// address of the same /64 buys no new guesses.
TEST_F(Login, EveryAddressOfOneSlash64SharesTheTenGuesses) {
  start(auth::ServiceConfig{"https://quarn.example"});
  ASSERT_TRUE(state_->trust_forwarded);
  auto from = [](const std::string& address) {
    return std::vector<std::string>{"X-Forwarded-For: " + address};
  };
  for (int i = 0; i < 10; ++i) {
    // Round 3 gives 2001:db8:5:6:3::3. The first four groups, 64 bits, stay the same and the rest
    // changes.
    const std::string address = "2001:db8:5:6:" + std::to_string(i) + "::" + std::to_string(i);
    EXPECT_THAT(sign_in("ada@x.org", "wrong", "", from(address)).body, HasSubstr(kIncorrect)) << i;
  }
  // An address near the low end of the /64, its highest one and a spelling with leading zeros. The
  // password is right this time, so a refusal comes from the limiter.
  for (const char* address : {"2001:db8:5:6::1", "2001:db8:5:6:ffff:ffff:ffff:ffff",
                              "2001:0db8:0005:0006:0000:0000:0000:abcd"}) {
    EXPECT_THAT(sign_in("ada@x.org", "correct horse", "", from(address)).body, HasSubstr(kTooMany))
        << address;
  }
  EXPECT_EQ(sign_in("ada@x.org", "correct horse", "", from("2001:db8:5:7::1")).status, 303)
      << "the next /64 is another client";

  // An IPv4 client written IPv4-mapped is the same client.
  for (int i = 0; i < 10; ++i) {
    // The two spellings take turns, five guesses each. Counted apart, neither would reach ten and
    // the checks below would sign Ada in.
    const std::string address = i % 2 ? "198.51.100.7" : "::ffff:198.51.100.7";
    EXPECT_THAT(sign_in("ada@x.org", "wrong", "", from(address)).body, HasSubstr(kIncorrect)) << i;
  }
  EXPECT_THAT(sign_in("ada@x.org", "correct horse", "", from("::ffff:198.51.100.7")).body,
              HasSubstr(kTooMany));
  EXPECT_THAT(sign_in("ada@x.org", "correct horse", "", from("198.51.100.7")).body,
              HasSubstr(kTooMany));
}

// Proxies write addresses with a port, in brackets or with a zone: each spelling is its address,
// so rotating them buys no guesses; an entry that is no address is refused, never a client.
TEST_F(Login, ForwardedAddressesAreReadAsProxiesWriteThem) {
  start(auth::ServiceConfig{"https://quarn.example"});
  ASSERT_TRUE(state_->trust_forwarded);
  // Each inner list is one client. The first varies the port, the second the port, the brackets
  // and the address inside one /64, the third the zone, where %25 is the URL-encoded percent sign.
  const std::vector<std::vector<std::string>> clients = {
      {"10.30.0.1:1000", "10.30.0.1:1001", "10.30.0.1:1002", "10.30.0.1"},
      {"[2001:db8:5::1]:1000", "[2001:db8:5::1]", "2001:db8:5::2", "[2001:db8:5::3]:443"},
      {"fe80::1%eth0", "fe80::1", "[fe80::1%25eth1]:80"},
  };
  for (const std::vector<std::string>& spellings : clients) {
    auto from = [&](std::size_t i) {
      return std::vector<std::string>{"X-Forwarded-For: " + spellings[i % spellings.size()]};
    };
    // Ten guesses go round the list: with four spellings the first two are used three times and
    // the others twice. If each spelling were a client of its own, none would reach its limit.
    for (std::size_t i = 0; i < 10; ++i) {
      EXPECT_THAT(sign_in("ada@x.org", "wrong", "", from(i)).body, HasSubstr(kIncorrect))
          << spellings[i % spellings.size()];
    }
    for (std::size_t i = 10; i < 12; ++i) {
      EXPECT_THAT(sign_in("ada@x.org", "wrong", "", from(i)).body, HasSubstr(kTooMany))
          << spellings[i % spellings.size()];
    }
  }
  const uint64_t checks = state_->password_checks;
  // Octets with leading zeros, a port that is not a number, a word, and an IPv4 address in
  // brackets, which are for IPv6. Each answers 400.
  for (const char* bogus : {"010.030.000.001", "10.30.0.1:http", "unknown", "[10.30.0.1]"}) {
    HttpResult r = sign_in("ada@x.org", "wrong", "", {"X-Forwarded-For: " + std::string(bogus)});
    EXPECT_EQ(r.status, 400) << bogus;
  }
  EXPECT_EQ(state_->password_checks, checks) << "refused before any sign-in";
}

// A desktop sign-in's link can be sent to anyone: a visitor who signs in through it is asked, in
// their language, whether they started it, and the desktop program gets nothing until they
// confirm.
TEST_F(Login, ASignInThroughADesktopLinkAsksBeforeHandingOverASession) {
  const std::string state = begin();
  // With a state the answer is a page to confirm on, so the status is 200 and not the 303 to the
  // dashboard of a plain sign-in.
  HttpResult signed_in = sign_in("ada@x.org", "correct horse", state);
  EXPECT_EQ(signed_in.status, 200);
  EXPECT_TRUE(session_from(signed_in)) << "the browser is signed in";
  EXPECT_THAT(
      signed_in.body,
      AllOf(HasSubstr("A desktop program is asking for access to your account."),
            HasSubstr("Continue only if you started this sign-in yourself"),
            HasSubstr("If someone sent you this link, close this page"),
            HasSubstr(R"(<form class="lf" method="post" action="/login/approve">)"),
            HasSubstr(R"(name="state" value=")" + state + "\""), HasSubstr("Continue as Ada")));
  EXPECT_TRUE(signed_in.header("Cache-Control")) << "a page with the state is never stored";
  // Polling answers 204 while the program has to wait and 200 with a token once the visitor has
  // confirmed.
  EXPECT_EQ(get("/app/session/poll?state=" + state).status, 204) << "nothing handed over yet";

  // The second state serves two ends: it shows the page in German, chosen by the cookie, and it
  // stays unconfirmed to prove that confirming the first does not release it.
  const std::string second = begin();
  HttpResult german = sign_in("ada@x.org", "correct horse", second, {"Cookie: quarn_lang=de"});
  EXPECT_THAT(german.body, AllOf(HasSubstr("Ein Desktop-Programm bittet um Zugriff auf Ihr Konto."),
                                 HasSubstr("Weiter als Ada")));
  EXPECT_EQ(get("/app/session/poll?state=" + second).status, 204);

  EXPECT_THAT(confirm_app_sign_in(signed_in, state).body, HasSubstr("Signed in as Ada"));
  EXPECT_EQ(get("/app/session/poll?state=" + state).status, 200);
  EXPECT_EQ(get("/app/session/poll?state=" + second).status, 204) << "never confirmed";
}

// cf-connecting-ip is any client's to write unless the proxy in front sets it on every request;
// only auth.json's word makes it the client's address.
TEST_F(Login, CfConnectingIpCountsOnlyWhenTheProxyIsSaidToSetIt) {
  auto from = [](int i) {
    return std::vector<std::string>{"CF-Connecting-IP: 203.0.113." + std::to_string(i)};
  };
  // This service has not been told to believe the header, so the changing addresses are ignored
  // and the forty requests count as one client.
  start(auth::ServiceConfig{"https://quarn.example"});
  ASSERT_TRUE(state_->trust_forwarded);
  for (int i = 0; i < 10; ++i) {
    EXPECT_THAT(sign_in("ada@x.org", "wrong", "", from(i)).body, HasSubstr(kIncorrect)) << i;
  }
  for (int i = 10; i < 40; ++i) {
    EXPECT_THAT(sign_in("ada@x.org", "wrong", "", from(i)).body, HasSubstr(kTooMany)) << i;
  }
  EXPECT_EQ(state_->password_checks, 10u) << "the guesses that reached the password check";

  auth::ServiceConfig behind_cf{"https://quarn.example"};
  behind_cf.trust_cf_connecting_ip = true;
  start(behind_cf);
  for (int i = 0; i < 10; ++i) {
    EXPECT_THAT(sign_in("ada@x.org", "wrong", "", from(1)).body, HasSubstr(kIncorrect)) << i;
  }
  EXPECT_THAT(sign_in("ada@x.org", "wrong", "", from(1)).body, HasSubstr(kTooMany));
  EXPECT_EQ(sign_in("ada@x.org", "correct horse", "", from(2)).status, 303)
      << "another client behind that proxy";
}

TEST_F(Login, AStateThatNoLongerWaitsAnswersTheExpiredPage) {
  const std::string lapsed = begin();
  at(kStart + 601);
  const std::string fresh = begin();  // drops the older state
  const std::string never = std::string(64, 'c');
  const std::string session = browser();
  // Two states by three ways in make six answers: a visitor, a signed-in browser and the form with
  // the right password. Even the right password sets no cookie here.
  for (const std::string& state : {lapsed, never}) {
    for (const HttpResult& r :
         {get("/login?state=" + state), get("/login?state=" + state, {cookie(session)}),
          sign_in("ada@x.org", "correct horse", state)}) {
      EXPECT_EQ(r.status, 200);
      EXPECT_THAT(r.body, AllOf(HasSubstr("One moment"), HasSubstr(kExpired)));
      EXPECT_EQ(r.header("Set-Cookie"), std::nullopt);
    }
  }
  EXPECT_TRUE(is_sign_in_form(get("/login?state=" + fresh)));
}

TEST_F(Login, TheSignInPageDependsOnSessionStateAndOther) {
  const std::string state = begin();
  const std::string session = browser();

  HttpResult visitor = get("/login");
  EXPECT_TRUE(is_sign_in_form(visitor));
  EXPECT_THAT(visitor.body, HasSubstr(R"(name="email" value="")"));
  HttpResult waiting = get("/login?state=" + state);
  EXPECT_TRUE(is_sign_in_form(waiting));
  // The field must be there twice. A form without it would sign the browser in and leave the
  // desktop program waiting.
  EXPECT_EQ(occurrences(waiting.body, R"(name="state" value=")" + state + "\""), 2u);

  EXPECT_THAT(get("/login", {cookie(session)}).body,
              AllOf(HasSubstr("You are signed in on this site."), HasSubstr("Signed in as Ada")));
  EXPECT_THAT(
      get("/login?state=" + state, {cookie(session)}).body,
      AllOf(HasSubstr("Continue as Ada"), HasSubstr("/login?state=" + state + "&amp;other=1")));
  HttpResult other = get("/login?state=" + state + "&other=1", {cookie(session)});
  EXPECT_TRUE(is_sign_in_form(other));
  EXPECT_THAT(other.body, HasSubstr(R"(name="state" value=")" + state + "\""));
  // A cookie of no live session is a visitor.
  EXPECT_TRUE(is_sign_in_form(get("/login", {cookie("stale")})));
}

TEST_F(Login, HostileValuesAreEscapedOnEveryPage) {
  // The quote and bracket at the front would close an attribute and its tag, so the text would
  // break out of a field value as well as appear between tags.
  const std::string hostile = R"("><script>alert(1)</script>)";
  const std::string escaped = pages::html_escape(hostile);
  account("eve@x.org", "password1", hostile);
  const std::string state = begin();

  // The checks below go by position, so a new request belongs at the end. The first sign-in fails
  // and leaves the state waiting, which is why the fourth can still use it.
  std::vector<HttpResult> answers = {
      sign_in(hostile, "x", state),                       // typed email
      get("/login?state=" + pages::url_encode(hostile)),  // hostile state
      sign_in("ada@x.org", "x", hostile),                 // hostile state in the form
      sign_in("eve@x.org", "password1", state),           // hostile display name
  };
  const std::string eve =
      auth::issue_session(*state_, account("eve2@x.org", "password1", hostile)).value();
  answers.push_back(get("/login", {cookie(eve)}));
  answers.push_back(get("/login?state=" + begin(), {cookie(eve)}));
  for (const HttpResult& page : answers) {
    EXPECT_EQ(page.status, 200);
    EXPECT_THAT(page.body, Not(HasSubstr("<script>alert")))
        << page.body.substr(page.body.size() - 600);
  }
  // A page that dropped the value would pass the loop above, so these look for the escaped text
  // itself.
  EXPECT_THAT(answers[0].body, HasSubstr(escaped));
  EXPECT_THAT(answers[3].body, HasSubstr("Continue as " + escaped));
  EXPECT_THAT(answers[4].body, HasSubstr("Signed in as " + escaped));
  EXPECT_THAT(answers[5].body, HasSubstr("Continue as " + escaped));
}

TEST_F(Login, SecureIsAddedOnlyForAnHttpsService) {
  auth::ServiceConfig https;
  https.public_url = "https://quarn.example";
  start(https);
  HttpResult r = sign_in("ada@x.org", "correct horse");
  std::optional<std::string> token = session_from(r);
  ASSERT_TRUE(token.has_value());
  EXPECT_EQ(
      r.header("Set-Cookie"),
      "quarn_session=" + *token + "; Path=/; Max-Age=2592000; HttpOnly; SameSite=Lax; Secure");
  // Logout clears the cookie by sending it empty with Max-Age=0 and the same path and flags as
  // when it was set.
  EXPECT_EQ(post("/logout", "", "").header("Set-Cookie"),
            "quarn_session=; Path=/; Max-Age=0; HttpOnly; SameSite=Lax; Secure");
}

TEST_F(Login, FinishingWithAStateThatLapsedMeanwhileStillSignsTheBrowserIn) {
  // Called directly: over HTTP a state that no longer waits is answered with the expired page
  // first, so a request could not reach this case on demand. The password has been accepted by
  // this point, so the browser still gets its session.
  http::Response r = server::finish_sign_in(*state_, ada_, std::string(64, 'd'), pages::Lang::en);
  EXPECT_EQ(r.status, 303);
  EXPECT_EQ(r.headers.first("Location"), "/dashboard");
  EXPECT_TRUE(r.headers.first("Set-Cookie").has_value());
}

TEST_F(Login, ASessionThatCannotBeIssuedLeavesNoCookieAndNoApproval) {
  const std::string state = begin();
  // Renaming the column makes storing a session fail while the users table still works, so the
  // password is accepted and the failure comes after it.
  db_.exec("ALTER TABLE sessions CHANGE token_hash token_hash_gone CHAR(64)");
  HttpResult r = sign_in("  ADA@x.org", "correct horse", state);
  EXPECT_TRUE(is_sign_in_form(r));
  EXPECT_THAT(r.body, AllOf(HasSubstr(error_box("Something went wrong. Please try again.")),
                            HasSubstr(R"(name="email" value="ada@x.org")"),
                            HasSubstr(R"(name="state" value=")" + state + "\"")));
  EXPECT_EQ(r.header("Set-Cookie"), std::nullopt);
  // 204 shows that the desktop program was not approved on the strength of a session that does not
  // exist.
  EXPECT_EQ(get("/app/session/poll?state=" + state).status, 204);
}

TEST_F(Login, ASignedInVisitorApprovesWithASeparateSession) {
  const std::string session = browser();
  const std::string state = begin();

  // Without a session the visitor is sent to sign in and the state is left alone; the approval
  // below still uses it.
  HttpResult anonymous = post_form("/login/approve", "state=" + state);
  EXPECT_EQ(anonymous.status, 303);
  EXPECT_EQ(anonymous.header("Location"), "/login");
  EXPECT_THAT(post_form("/login/approve", "state=" + std::string(64, 'e'), {cookie(session)}).body,
              HasSubstr(kExpired));
  EXPECT_THAT(post_form("/login/approve", "state=", {cookie(session)}).body, HasSubstr(kExpired));
  EXPECT_EQ(post_form("/login/approve", "", {cookie(session)}).status, 422);

  HttpResult approved = post_form("/login/approve", "state=" + state, {cookie(session)});
  EXPECT_EQ(approved.status, 200);
  EXPECT_THAT(approved.body, HasSubstr("Signed in as Ada"));
  EXPECT_EQ(approved.header("Set-Cookie"), std::nullopt);

  HttpResult poll = get("/app/session/poll?state=" + state);
  ASSERT_EQ(poll.status, 200);
  // The program gets a token of its own. With a shared one, signing out in the browser would cut
  // off the desktop program too.
  const std::string app_token = json::parse(poll.body).value().find("token")->as_string();
  EXPECT_NE(app_token, session);
  EXPECT_EQ(get("/app/session/me", {bearer(app_token)}).status, 200);
  EXPECT_EQ(get("/app/session/me", {bearer(session)}).status, 200);
}

TEST_F(Login, LogoutClearsTheCookieAndEndsItsSession) {
  // Signing out without a session is no error: the answer is the same redirect with a cleared
  // cookie, so pressing the button twice does no harm.
  HttpResult bare = post("/logout", "", "");
  EXPECT_EQ(bare.status, 303);
  EXPECT_EQ(bare.header("Location"), "/");
  EXPECT_EQ(bare.header("Set-Cookie"), "quarn_session=; Path=/; Max-Age=0; HttpOnly; SameSite=Lax");
  EXPECT_EQ(post("/logout", "", "", {cookie("unknown")}).header("Location"), "/");

  // Two sessions of the same account, to show that signing out ends the one in the cookie and
  // leaves the other alone.
  const std::string session = browser();
  const std::string other = browser();
  HttpResult out = post("/logout", "", "", {cookie(session)});
  EXPECT_EQ(out.status, 303);
  EXPECT_EQ(out.header("Set-Cookie"), bare.header("Set-Cookie"));
  EXPECT_TRUE(is_sign_in_form(get("/login", {cookie(session)})));
  // The token is dead on the server as well; clearing the cookie alone would leave a copied token
  // working.
  EXPECT_EQ(get("/app/session/me", {bearer(session)}).status, 401);
  EXPECT_EQ(get("/app/session/me", {bearer(other)}).status, 200);
}

}  // namespace
}  // namespace quarn::test
