// A session lookup the database does not answer in time, over HTTP: every page and app call that
// needs the session says the service is busy (503 with Retry-After), never that the visitor is
// signed out, and answers as before once the database does.
#include <gmock/gmock.h>

#include "appapi/service_fixture.h"
#include "auth/core/sessions.h"
#include "auth/db/connect_options.h"

namespace quarn::test {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;

// The service's pool has one connection, which the test can hold: every lookup then waits its
// acquire time-out and fails, as when the database stalls.
class BusyDatabase : public ServiceTest {
 protected:
  void SetUp() override {
    db::ConnectOptions options = db::parse_database_url(db_.url()).value();
    pool_ = db::Pool::create(options, {.max_connections = 1, .acquire_timeout = 200ms});
    // The visitor asks again at once on purpose, to see each answer: none is kept waiting for
    // the time the one before it told (the server's tests show that wait).
    start(auth::ServiceConfig{}, {}, pool_,
          {.longest_repeat_hold = std::chrono::milliseconds::zero()});
    session_ = auth::issue_session(*state_, account("ada@x.org", "correct horse")).value();
  }
  std::shared_ptr<db::Pool> pool_;
  std::string session_;
};

TEST_F(BusyDatabase, ASignedInVisitorIsToldTheServiceIsBusyNeverThatTheyAreSignedOut) {
  const std::string ada = cookie(session_);
  const std::string ada_in_german = ada + "; quarn_lang=de";
  const struct {
    const char* method;
    const char* path;
    std::string body;
  } pages[] = {
      {"GET", "/dashboard", ""},
      {"GET", "/dashboard/scans", ""},
      {"GET", "/scan/k1", ""},
      {"GET", "/scan/k1/f/0", ""},
      {"GET", "/account/export", ""},
      {"GET", "/", ""},
      {"GET", "/login", ""},
      {"POST", "/login/approve", "state=" + std::string(64, 'a')},
      {"POST", "/account/verify", ""},
      {"POST", "/account/delete", "confirmation=correct+horse"},
      {"POST", "/account/name", "display_name=Mallory"},
  };
  auto request = [&](const auto& page, const std::string& who) {
    if (std::string_view(page.method) == "GET") return get(page.path, {who});
    return post_form(page.path, page.body, {who});
  };
  {
    auto held = pool_->acquire();
    ASSERT_TRUE(held.ok());
    for (const auto& page : pages) {
      for (const std::string* who : {&ada, &ada_in_german}) {
        HttpResult r = request(page, *who);
        EXPECT_EQ(r.status, 503) << page.path;
        EXPECT_EQ(r.header("Retry-After"), "5") << page.path;
        EXPECT_EQ(r.header("Location"), std::nullopt) << page.path;
        EXPECT_EQ(r.header("Set-Cookie"), std::nullopt) << page.path;
        EXPECT_EQ(r.header("Cache-Control"), "no-store") << page.path;
        EXPECT_THAT(r.body, HasSubstr(who == &ada ? "The service is busy right now."
                                                  : "Der Dienst ist gerade ausgelastet."))
            << page.path;
        EXPECT_THAT(r.body, HasSubstr(who == &ada ? "<html lang=\"en\"" : "<html lang=\"de\""))
            << page.path;
      }
    }
    const struct {
      const char* method;
      const char* path;
    } calls[] = {{"GET", "/app/session/me"}, {"GET", "/app/scans/keys"}, {"POST", "/app/scans"}};
    for (const auto& call : calls) {
      HttpResult r =
          http_call({.method = call.method,
                     .url = base_url() + call.path,
                     .headers = {bearer(session_), "Content-Type: application/json"},
                     .body = std::string(call.method) == "POST" ? std::optional<std::string>("{}")
                                                                : std::nullopt});
      EXPECT_EQ(r.status, 503) << call.path;
      EXPECT_EQ(r.header("Retry-After"), "5") << call.path;
    }
    // Pages that need no session are not held up by it.
    EXPECT_EQ(get("/login").status, 200);
  }
  // Once the database answers, the same requests find the signed-in user.
  EXPECT_EQ(get("/dashboard", {ada}).status, 200);
  EXPECT_EQ(get("/app/session/me", {bearer(session_)}).status, 200);
  // And one without a live session is sent to sign in, as always.
  HttpResult stranger = get("/dashboard", {cookie(std::string(64, 'f'))});
  EXPECT_EQ(stranger.status, 303);
  EXPECT_EQ(stranger.header("Location"), "/login");
}

// A sign-out the database does not take is told as a failure (503 with Retry-After, the cookie
// kept), never as done while the token still opens the account; once the database answers, the
// same sign-out ends the session.
TEST_F(BusyDatabase, ASignOutTheDatabaseDoesNotTakeIsToldAsAFailure) {
  const std::string site =
      auth::issue_session(*state_, account("grace@x.org", "correct horse")).value();
  {
    auto held = pool_->acquire();
    ASSERT_TRUE(held.ok());
    HttpResult app = post("/app/session/logout", "", "", {bearer(session_)});
    EXPECT_EQ(app.status, 503);
    EXPECT_EQ(app.header("Retry-After"), "5");
    HttpResult page = post_form("/logout", "", {cookie(site)});
    EXPECT_EQ(page.status, 503);
    EXPECT_EQ(page.header("Retry-After"), "5");
    EXPECT_EQ(page.header("Set-Cookie"), std::nullopt) << "the cookie of a live session stays";
    EXPECT_EQ(page.header("Location"), std::nullopt);
    EXPECT_THAT(page.body, HasSubstr("The service is busy right now."));
    // Without a token there is no session to end: signed out at once, as always.
    EXPECT_EQ(post("/app/session/logout", "", "").status, 200);
    EXPECT_EQ(post_form("/logout", "").status, 303);
  }
  EXPECT_EQ(get("/app/session/me", {bearer(session_)}).status, 200) << "the session was not ended";
  EXPECT_EQ(get("/dashboard", {cookie(site)}).status, 200) << "the session was not ended";

  EXPECT_EQ(post("/app/session/logout", "", "", {bearer(session_)}).status, 200);
  EXPECT_EQ(get("/app/session/me", {bearer(session_)}).status, 401);
  HttpResult out = post_form("/logout", "", {cookie(site)});
  EXPECT_EQ(out.status, 303);
  EXPECT_THAT(out.header("Set-Cookie").value_or(""), HasSubstr("Max-Age=0"));
  EXPECT_EQ(get("/dashboard", {cookie(site)}).header("Location"), "/login");
}

}  // namespace
}  // namespace quarn::test
