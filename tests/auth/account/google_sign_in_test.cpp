// Google sign-in over HTTP against a fake Google on loopback: the authorization address, the
// exchange, and the accounts it creates, links or finds again; every way it can fail.
#include <gmock/gmock.h>

#include <mutex>

#include "appapi/service_fixture.h"
#include "auth/core/attempt_limiter.h"
#include "auth/core/credentials.h"
#include "auth/pages/escape.h"
#include "http_client/fake_http_server.h"
#include "json/read.h"
#include "logs/log_lines.h"

namespace quarn::test {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

// The secret, the code and the access token are distinctive texts, so the failure test can search
// the log and the page for them. The slash in the code makes its URL encoding visible: it reaches
// the token endpoint as 4%2F0Ab-code.
constexpr std::string_view kSecret = "s3cret-Value";
constexpr std::string_view kCode = "4/0Ab-code";
constexpr std::string_view kAccessToken = "ya29.access-token";
constexpr std::string_view kNotCompleted = "Google sign-in could not be completed.";
constexpr std::string_view kNotVerified = "Could not verify the Google account. Please try again.";
constexpr std::string_view kExpired =
    "This login link has expired. Start again from the app by pressing Sign in.";

// One prepared answer of the fake Google. Cases in which Google must not be asked leave it at the
// default, status 200 with an empty body.
struct ProviderAnswer {
  int status = 200;
  std::string body;
};

// The service runs with its three Google endpoints pointed at a loopback server, which replies
// with whatever answers() or userinfo() stored last. A test stores the answers, calls
// begin_google() for a nonce and then come_back() with it, or uses sign_in_with_google() for both
// steps.
class GoogleSignIn : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    auth::ServiceConfig config;
    // The space and the slash in the client id show which encoding is used where: client%20id%2F1
    // in the redirect address, client+id%2F1 in the form body.
    config.google = auth::GoogleConfig{"client id/1", std::string(kSecret)};
    config.google->endpoints = {google_.base_url() + "/o/auth", google_.base_url() + "/token",
                                google_.base_url() + "/userinfo"};
    start(std::move(config));
  }

  // Both answers change under the lock that the server's handler also takes, so a request never
  // sees a half-written one.
  void answers(ProviderAnswer token, ProviderAnswer info) {
    std::lock_guard lock(mutex_);
    token_ = std::move(token);
    info_ = std::move(info);
  }
  // The usual successful exchange: a fixed token answer, with only the userinfo body left to the
  // test.
  void userinfo(std::string body) {
    answers(
        {200,
         R"({"access_token":")" + std::string(kAccessToken) +
             R"(","expires_in":3599,"scope":"openid email","token_type":"Bearer","id_token":"e.y.j"})"},
        {200, std::move(body)});
  }

  // GET /auth/google: the redirect's target and the nonce of its cookie.
  struct Started {
    HttpResult answer;
    std::string nonce;
  };
  Started begin_google(std::string_view app_state = "") {
    HttpResult r =
        get(app_state.empty() ? "/auth/google" : "/auth/google?state=" + std::string(app_state));
    std::string nonce;
    // The prefix "quarn_oauth=" is 12 characters long, so the nonce runs from index 12 up to the
    // first semicolon. Without that cookie the nonce stays empty, as when the app state has
    // lapsed.
    if (auto set = r.header("Set-Cookie"); set && set->starts_with("quarn_oauth=")) {
      nonce = set->substr(12, set->find(';') - 12);
    }
    return {r, nonce};
  }
  // Google sends the browser back with the code and the state it was given.
  HttpResult come_back(const Started& started, std::string_view app_state = "",
                       std::string_view extra = "") {
    // The state is the nonce, a dot and the app state; the dot is sent even when no app state
    // follows. The cookie repeats the nonce, because the callback is accepted only if the two
    // agree. The code is encoded for its slash, and extra is appended as it stands, so it must
    // begin with an ampersand.
    return get("/auth/google/callback?code=" + pages::url_encode(kCode) +
                   "&state=" + started.nonce + "." + std::string(app_state) + std::string(extra),
               {"Cookie: quarn_oauth=" + started.nonce});
  }
  // The app state goes into both halves, since Google would return the state it was given.
  HttpResult sign_in_with_google(std::string_view app_state = "") {
    return come_back(begin_google(app_state), app_state);
  }

  // Counts token and userinfo requests together since the server started. A test with several
  // rounds must therefore compare differences.
  std::size_t provider_calls() const { return google_.requests().size(); }
  std::string users() { return db_.value("SELECT COUNT(*) FROM users"); }

  // The mutex and the answers are declared before the server, so they exist before its handler can
  // run and outlive it on destruction. Moving them below google_ would break that.
  std::mutex mutex_;
  ProviderAnswer token_, info_;
  // Any path other than /token gets the userinfo answer. The reason phrase matters because the
  // logged error repeats it, as in "401 Unauthorized".
  FakeHttpServer google_{[this](const ReceivedRequest& r) {
    std::lock_guard lock(mutex_);
    const ProviderAnswer& a = r.path() == "/token" ? token_ : info_;
    return http_answer(a.status,
                       a.status == 200   ? "OK"
                       : a.status == 401 ? "Unauthorized"
                                         : "Bad Request",
                       a.body);
  }};
};

TEST_F(GoogleSignIn, TheBrowserIsSentToGoogleWithAFreshNonceBoundToItsCookie) {
  Started first = begin_google();
  EXPECT_EQ(first.answer.status, 303);
  EXPECT_EQ(first.answer.body, "");
  ASSERT_EQ(first.nonce.size(), 64u);
  // SameSite=Lax lets the cookie travel with the top-level navigation back from Google, which
  // Strict would withhold. The path confines it to the sign-in routes, and it lasts 600 seconds,
  // ten minutes.
  EXPECT_EQ(
      first.answer.header("Set-Cookie"),
      "quarn_oauth=" + first.nonce + "; Path=/auth/google; Max-Age=600; HttpOnly; SameSite=Lax");
  const std::string redirect_uri =
      "http%3A%2F%2F127.0.0.1%3A" + std::to_string(port_) + "%2Fauth%2Fgoogle%2Fcallback";
  // With no app waiting, the state ends right after the dot. The redirect address names the port
  // this test's service listens on.
  EXPECT_EQ(first.answer.header("Location"),
            google_.base_url() + "/o/auth?client_id=client%20id%2F1&redirect_uri=" + redirect_uri +
                "&response_type=code&scope=openid%20email%20profile&state=" + first.nonce +
                ".&access_type=online&prompt=select_account");
  // A second start must draw a new nonce, or one browser's state would fit another's cookie.
  EXPECT_NE(begin_google().nonce, first.nonce);

  // A waiting desktop sign-in travels behind the nonce.
  const std::string app =
      json::parse(post("/app/session/begin", "", "").body).value().find("state")->as_string();
  Started with_app = begin_google(app);
  EXPECT_THAT(*with_app.answer.header("Location"),
              HasSubstr("&state=" + with_app.nonce + "." + app + "&access_type=online"));

  // A lapsed app state is answered before anything else is made.
  HttpResult lapsed = get("/auth/google?state=" + std::string(64, 'a'));
  // A state that was never issued gets the same page as one that ran out, with status 200. No
  // nonce cookie is set, so no round trip has begun.
  EXPECT_EQ(lapsed.status, 200);
  EXPECT_THAT(lapsed.body, HasSubstr(kExpired));
  EXPECT_EQ(lapsed.header("Set-Cookie"), std::nullopt);
  EXPECT_EQ(provider_calls(), 0u);
}

TEST_F(GoogleSignIn, AFirstSignInWithANewVerifiedAddressCreatesAGoogleAccount) {
  // The capitals in the address and the spaces around the name are there to show that both are
  // stored as given; only email_normalized is lowercased.
  userinfo(
      R"({"sub":"g-1","email":"New@X.org","email_verified":true,"name":"  Grace H ","picture":"https://p.example/1.png","locale":"en"})");
  HttpResult r = sign_in_with_google();
  EXPECT_EQ(r.status, 303);
  EXPECT_EQ(r.header("Location"), "/dashboard");
  std::optional<std::string> token = session_from(r);
  ASSERT_TRUE(token);
  EXPECT_EQ(
      get("/app/session/me", {bearer(*token)}).body,
      R"({"id":1,"email":"New@X.org","displayName":"  Grace H ","provider":"google","avatarUrl":"https://p.example/1.png"})");
  // The account has no password, and its address counts as confirmed from the moment of the
  // sign-in, because Google vouched for it.
  EXPECT_EQ(db_.query("SELECT email_normalized, google_sub, password_hash IS NULL, created_at, "
                      "last_login_at, email_verified_at FROM users"),
            (FreshDatabase::Rows{{"new@x.org", "g-1", "1", std::to_string(kStart),
                                  std::to_string(kStart), std::to_string(kStart)}}));
  // The callback used up its nonce.
  bool cleared = false;
  // The clearing cookie need not be the only Set-Cookie in this answer, so all headers are
  // searched instead of asking for one by name.
  for (const auto& [name, value] : r.headers)
    if (value == "quarn_oauth=; Path=/auth/google; Max-Age=0; HttpOnly; SameSite=Lax")
      cleared = true;
  EXPECT_TRUE(cleared);

  // What Google was asked, in the order of the flow.
  std::vector<ReceivedRequest> asked = google_.requests();
  // Exactly two requests: the code is exchanged first, and the access token from that answer then
  // authorizes the userinfo request.
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].method, "POST");
  EXPECT_EQ(asked[0].path(), "/token");
  EXPECT_EQ(asked[0].header("Content-Type"), "application/x-www-form-urlencoded");
  // OAuth requires the redirect address here to equal the one sent in the authorization request.
  // Being a form body, it writes a space as a plus sign.
  EXPECT_EQ(asked[0].body,
            "code=4%2F0Ab-code&client_id=client+id%2F1&client_secret=s3cret-Value"
            "&redirect_uri=http%3A%2F%2F127.0.0.1%3A" +
                std::to_string(port_) +
                "%2Fauth%2Fgoogle%2Fcallback&grant_type=authorization_code");
  EXPECT_EQ(asked[1].method, "GET");
  EXPECT_EQ(asked[1].path(), "/userinfo");
  EXPECT_EQ(asked[1].header("Authorization"), "Bearer " + std::string(kAccessToken));
}

TEST_F(GoogleSignIn, WithoutANameTheAddressBeforeItsAtSignIsTheDisplayName) {
  // Each tail is spliced in before the closing brace: no name, a null name, and a name of only
  // spaces and a tab, which counts as none.
  for (std::string_view name : {R"()", R"(,"name":null)", R"(,"name":" \t ")"}) {
    // Without an empty table the second round would find subject g-2 again and keep the name from
    // the first, so it would prove nothing.
    db_.exec("DELETE FROM users");
    userinfo(R"({"sub":"g-2","email":"grace.h@x.org","email_verified":true)" + std::string(name) +
             "}");
    EXPECT_EQ(sign_in_with_google().status, 303) << name;
    EXPECT_EQ(db_.value("SELECT display_name FROM users"), "grace.h") << name;
  }
}

TEST_F(GoogleSignIn, AConfirmedLocalAccountWithTheSameAddressIsLinkedAndThenFoundBySubject) {
  db::UserRow ada = account("Ada@X.org", "correct horse", "Ada");
  // The confirmation is what lets the password and sessions survive the link. Ten seconds before
  // the clock's start, it would show if the link wrote its own time over it.
  db_.exec("UPDATE users SET email_verified_at = " + std::to_string(kStart - 10));
  // This session is opened before the link so that it can be checked again afterwards.
  HttpResult before = post_form("/login", "email=ada%40x.org&password=correct+horse&state=");
  ASSERT_EQ(before.status, 303);
  // The address differs from the stored one only in case, so the match has to go through the
  // normal form.
  userinfo(
      R"({"sub":"g-ada","email":"ADA@x.org","email_verified":true,"name":"Ada Google","picture":"https://p.example/ada.png"})");
  HttpResult linked = sign_in_with_google();
  EXPECT_EQ(linked.status, 303);
  std::optional<std::string> token = session_from(linked);
  ASSERT_TRUE(token);
  // The link fills in the picture, which the account lacked, and leaves the address, display name
  // and provider as they were.
  EXPECT_EQ(
      get("/app/session/me", {bearer(*token)}).body,
      R"({"id":)" + std::to_string(ada.id) +
          R"(,"email":"Ada@X.org","displayName":"Ada","provider":"local","avatarUrl":"https://p.example/ada.png"})");
  EXPECT_EQ(db_.value("SELECT email_verified_at FROM users"), std::to_string(kStart - 10));
  EXPECT_EQ(users(), "1");
  // The password still signs in, and the session it made earlier still stands.
  EXPECT_EQ(post_form("/login", "email=ada%40x.org&password=correct+horse&state=").status, 303);
  EXPECT_EQ(get("/app/session/me", {bearer(*session_from(before))}).status, 200);

  // Later sign-ins resolve by subject and change only the sign-in time.
  at(kStart + 100);
  // Address, name and picture all differ this time while the subject stays the same, so a lookup
  // by address would miss the account and any copied field would show. Only last_login_at moves,
  // to 1700000100.
  userinfo(
      R"({"sub":"g-ada","email":"someone.else@x.org","email_verified":true,"name":"Renamed","picture":"https://p.example/new.png"})");
  EXPECT_EQ(sign_in_with_google().status, 303);
  EXPECT_EQ(
      db_.query("SELECT id, email, display_name, avatar_url, last_login_at, email_verified_at FROM "
                "users"),
      (FreshDatabase::Rows{{std::to_string(ada.id), "Ada@X.org", "Ada", "https://p.example/ada.png",
                            std::to_string(kStart + 100), std::to_string(kStart - 10)}}));
}

// Whoever registered an address first and never confirmed it may not own it. When its owner
// comes with Google, the account becomes the owner's: the registration's password and every
// session it made end before the identity is linked.
TEST_F(GoogleSignIn, AnUnconfirmedLocalAccountIsLinkedOnlyWithoutItsPasswordAndSessions) {
  // Registration signs the visitor in at once, which makes the first of the four sessions
  // collected below.
  HttpResult registered = post_form(
      "/register", "display_name=Squatter&email=victim%40x.org&password=squatter1&state=");
  ASSERT_EQ(registered.status, 303);
  HttpResult signed_in = post_form("/login", "email=victim%40x.org&password=squatter1&state=");
  ASSERT_EQ(signed_in.status, 303);
  const std::string app =
      json::parse(post("/app/session/begin", "", "").body).value().find("state")->as_string();
  // With an app state the login answers 200 with a confirmation page, not a redirect. The browser
  // gets its session here, and the desktop program gets one of its own through the poll after the
  // confirmation.
  HttpResult confirming =
      post_form("/login", "email=victim%40x.org&password=squatter1&state=" + app);
  ASSERT_EQ(confirming.status, 200);
  ASSERT_EQ(confirm_app_sign_in(confirming, app).status, 200);
  HttpResult handed = get("/app/session/poll?state=" + app);
  ASSERT_EQ(handed.status, 200);
  const std::string desktop = json::parse(handed.body).value().find("token")->as_string();
  const std::vector<std::string> squatter_sessions = {
      *session_from(registered), *session_from(signed_in), *session_from(confirming), desktop};
  // Each session is shown to work first, so that the 401 further down can only come from the link.
  for (const std::string& token : squatter_sessions) {
    ASSERT_EQ(get("/app/session/me", {bearer(token)}).status, 200);
  }

  userinfo(R"({"sub":"g-victim","email":"Victim@x.org","email_verified":true,"name":"Victim"})");
  HttpResult google = sign_in_with_google();
  ASSERT_EQ(google.status, 303);
  std::optional<std::string> owner = session_from(google);
  ASSERT_TRUE(owner);
  EXPECT_EQ(get("/app/session/me", {bearer(*owner)}).status, 200);
  for (const std::string& token : squatter_sessions) {
    EXPECT_EQ(get("/app/session/me", {bearer(token)}).status, 401) << "a squatter's session";
  }
  // A refused login is a page with status 200, so the missing cookie is what shows that nobody was
  // signed in. The old password now leads to the hint about Google.
  HttpResult password = post_form("/login", "email=victim%40x.org&password=squatter1&state=");
  EXPECT_EQ(password.status, 200);
  EXPECT_THAT(password.body, HasSubstr("This account was created with Google."));
  EXPECT_EQ(password.header("Set-Cookie"), std::nullopt);
  // The hash is gone, and the confirmation time is that of the Google sign-in, since the
  // registration had left none.
  EXPECT_EQ(db_.query("SELECT password_hash IS NULL, google_sub, email_verified_at FROM users"),
            (FreshDatabase::Rows{{"1", "g-victim", std::to_string(kStart)}}));
  // The four earlier sessions are removed from the table, leaving just the one made for the owner.
  EXPECT_EQ(db_.value("SELECT COUNT(*) FROM sessions"), "1");
}

TEST_F(GoogleSignIn, ASignInStartedFromTheAppHandsTheSessionToTheDesktopProgram) {
  const std::string app =
      json::parse(post("/app/session/begin", "", "").body).value().find("state")->as_string();
  userinfo(R"({"sub":"g-3","email":"app@x.org","email_verified":true,"name":"App User"})");
  // A callback with an app state stops at a confirmation page instead of redirecting to the
  // dashboard.
  HttpResult r = sign_in_with_google(app);
  EXPECT_EQ(r.status, 200);
  EXPECT_THAT(r.body, AllOf(HasSubstr("A desktop program is asking for access to your account."),
                            HasSubstr("Continue as App User")));
  // Until the confirmation the poll answers 204 without a token, so completing the Google step
  // alone hands nothing to the desktop program.
  EXPECT_EQ(get("/app/session/poll?state=" + app).status, 204) << "not before the visitor confirms";
  EXPECT_THAT(confirm_app_sign_in(r, app).body, HasSubstr("Signed in as App User"));
  HttpResult poll = get("/app/session/poll?state=" + app);
  EXPECT_EQ(poll.status, 200);
  EXPECT_THAT(poll.body, HasSubstr(R"("email":"app@x.org")"));
}

TEST_F(GoogleSignIn, EachFailureAnswersItsPageWritesNothingAndPrintsOnlyExchangeFailures) {
  const std::string token_ok = R"({"access_token":")" + std::string(kAccessToken) + R"("})";
  const std::string token_url = google_.base_url() + "/token";
  const std::string info_url = google_.base_url() + "/userinfo";
  struct Case {
    std::string name;
    ProviderAnswer token, info;
    std::string extra;  // more query parameters, or "-code" to leave the code out
    std::string page;
    // Requests Google should receive: 0 when the callback is refused before the exchange, 1 when
    // the token step fails, 2 when the failure lies in the userinfo answer or in what it says.
    std::size_t calls;
    // The log line after the client address and request; empty means that nothing at all may be
    // printed.
    std::string printed;
  };
  // Begins with a comma because it is spliced in after other fields.
  const std::string verified = R"(,"email_verified":true)";
  // The cancelled cases still carry a code, so their zero calls show that the error parameter is
  // looked at first. The value a%26b%3C decodes to an ampersand and a less-than sign, which must
  // reach the page escaped. An answer that is well formed but lacks a usable or verified address
  // gets the same page as a failed exchange, yet prints nothing.
  const Case cases[] = {
      {"cancelled",
       {},
       {},
       "&error=access_denied",
       "Google sign-in was cancelled (access_denied).",
       0,
       ""},
      {"cancelled with markup",
       {},
       {},
       "&error=a%26b%3C",
       "Google sign-in was cancelled (a&amp;b&lt;).",
       0,
       ""},
      {"no code", {}, {}, "-code", std::string(kNotCompleted), 0, ""},
      {"code already used",
       {400, R"({"error":"invalid_grant","error_description":"Bad Request"})"},
       {},
       "",
       std::string(kNotVerified),
       1,
       "google exchange failed: HTTP status client error (400 Bad Request) for url (" + token_url +
           ")\n"},
      {"token answer without a token",
       {200, R"({"token_type":"Bearer"})"},
       {},
       "",
       std::string(kNotVerified),
       1,
       "google exchange failed: error decoding response body\n"},
      {"userinfo refused",
       {200, token_ok},
       {401, "{}"},
       "",
       std::string(kNotVerified),
       2,
       "google exchange failed: HTTP status client error (401 Unauthorized) for url (" + info_url +
           ")\n"},
      {"no subject",
       {200, token_ok},
       {200, R"({"email":"x@x.org")" + verified + "}"},
       "",
       std::string(kNotVerified),
       2,
       "google exchange failed: error decoding response body\n"},
      {"no address",
       {200, token_ok},
       {200, R"({"sub":"g-9")" + verified + "}"},
       "",
       std::string(kNotVerified),
       2,
       ""},
      {"blank address",
       {200, token_ok},
       {200, R"({"sub":"g-9","email":"  ")" + verified + "}"},
       "",
       std::string(kNotVerified),
       2,
       ""},
      {"address not verified",
       {200, token_ok},
       {200, R"({"sub":"g-9","email":"x@x.org","email_verified":false})"},
       "",
       std::string(kNotVerified),
       2,
       ""},
      {"verification not stated",
       {200, token_ok},
       {200, R"({"sub":"g-9","email":"x@x.org"})"},
       "",
       std::string(kNotVerified),
       2,
       ""},
      {"verification as text",
       {200, token_ok},
       {200, R"({"sub":"g-9","email":"x@x.org","email_verified":"true"})"},
       "",
       std::string(kNotVerified),
       2,
       ""},
  };
  for (const Case& c : cases) {
    answers(c.token, c.info);
    Started started = begin_google();
    // The server keeps the requests of earlier cases too, so each case counts from here.
    const std::size_t calls_before = provider_calls();
    // Capturing starts after begin_google(), so that only the callback's own output is compared.
    testing::internal::CaptureStderr();
    // come_back() always sends a code, so the case without one builds its query by hand, with a
    // matching nonce and cookie.
    HttpResult r = c.extra == "-code" ? get("/auth/google/callback?state=" + started.nonce + ".",
                                            {"Cookie: quarn_oauth=" + started.nonce})
                                      : come_back(started, "", c.extra);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.status, 200) << c.name;
    EXPECT_THAT(r.body, HasSubstr("<p>" + c.page + "</p>")) << c.name;
    EXPECT_EQ(session_from(r), std::nullopt) << c.name;
    EXPECT_EQ(provider_calls() - calls_before, c.calls) << c.name;
    // A line about the callback's request, which names it without its query (the code).
    EXPECT_EQ(without_log_times(printed),
              c.printed.empty() ? "" : "127.0.0.1 \"GET /auth/google/callback\" " + c.printed)
        << c.name;
    for (std::string_view secret : {kSecret, kCode, kAccessToken}) {
      EXPECT_THAT(printed, Not(HasSubstr(secret))) << c.name;
      EXPECT_THAT(r.body, Not(HasSubstr(secret))) << c.name;
    }
    // Checked in every round: the table must still be empty, which also means that no case hands
    // an account to the next.
    EXPECT_EQ(users(), "0") << c.name;
  }
}

TEST_F(GoogleSignIn, ACallbackThisBrowserDidNotStartIsRefusedBeforeGoogleIsAsked) {
  userinfo(R"({"sub":"g-4","email":"x@x.org","email_verified":true})");
  // Both nonces are genuine, so the first entry below fails only because the cookie belongs to the
  // other start. This one is used again at the end, which shows that refused callbacks do not
  // spend it.
  Started mine = begin_google();
  Started theirs = begin_google();
  const std::string code = "&code=" + std::string(kCode);
  // In order: another start's nonce, no cookie, a state without its dot beside a cookie one
  // character short, an empty nonce on both sides, an empty state, and no state. The fourth
  // matters because two empty values are equal and must still not count as a match.
  const std::vector<std::pair<std::string, std::vector<std::string>>> forged = {
      {"?state=" + theirs.nonce + "." + code, {"Cookie: quarn_oauth=" + mine.nonce}},
      {"?state=" + mine.nonce + "." + code, {}},
      {"?state=" + mine.nonce + code, {"Cookie: quarn_oauth=" + mine.nonce.substr(1)}},
      {"?state=." + code, {"Cookie: quarn_oauth="}},
      {"?state=" + code, {}},
      {"?" + code.substr(1), {}},
  };
  for (const auto& [query, headers] : forged) {
    HttpResult r = get("/auth/google/callback" + query, headers);
    EXPECT_THAT(r.body, HasSubstr(kNotCompleted)) << query;
    EXPECT_EQ(session_from(r), std::nullopt) << query;
  }
  EXPECT_EQ(provider_calls(), 0u);
  EXPECT_EQ(users(), "0");
  // The browser's own round trip still works.
  EXPECT_EQ(come_back(mine).status, 303);
}

TEST_F(GoogleSignIn, TheLimiterAndALapsedAppStateAnswerBeforeGoogleIsAsked) {
  userinfo(R"({"sub":"g-5","email":"x@x.org","email_verified":true})");
  // The nonce will match its cookie, but the app state added on the way back was never issued. The
  // error parameter is sent too, and the expiry page still wins over the cancellation page.
  Started lapsed = begin_google();
  HttpResult expired = come_back(lapsed, std::string(64, 'b'), "&error=access_denied");
  EXPECT_THAT(expired.body, HasSubstr(kExpired));

  // Password sign-ins and Google callbacks of one client share one allowance.
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(auth::allow_attempt(*state_, "127.0.0.1"));
  // The ten attempts above were all allowed and used the address this test's client connects from,
  // so the callback finds nothing left. The refusal comes before the code is exchanged.
  HttpResult refused = sign_in_with_google();
  EXPECT_THAT(refused.body,
              HasSubstr("Too many attempts. Please wait a few minutes and try again."));
  EXPECT_EQ(provider_calls(), 0u);
  EXPECT_EQ(users(), "0");
}

// The base set-up alone, with no Google configuration given to the service.
class WithoutGoogle : public ServiceTest {};

TEST_F(WithoutGoogle, SignInIsNotSetUpWhateverTheState) {
  // With Google configured, an unknown state like this one gets the expiry page. Here the missing
  // set-up is reported first, and no nonce cookie is made.
  HttpResult start = get("/auth/google?state=" + std::string(64, 'c'));
  EXPECT_THAT(start.body, HasSubstr("Google sign-in is not set up on this machine."));
  EXPECT_EQ(start.header("Set-Cookie"), std::nullopt);
  // State and cookie agree, so this refusal does not come from a mismatch between them.
  HttpResult back = get("/auth/google/callback?code=x&state=n.", {"Cookie: quarn_oauth=n"});
  EXPECT_THAT(back.body, HasSubstr(kNotCompleted));
}

}  // namespace
}  // namespace quarn::test
