// Forms that change something, sent by a browser from another site: refused over HTTP before any
// of their work is done. The app API and requests without the browser's headers are judged as
// before.
#include <gmock/gmock.h>

#include "appapi/service_fixture.h"
#include "auth/core/profile.h"
#include "auth/core/sessions.h"

namespace quarn::test {
namespace {

using ::testing::HasSubstr;

// Compared whole with the body in the first test, but only as a substring in the raw one, where
// the answer still has its status line and headers in front.
constexpr std::string_view kRefusal =
    "This form was sent from another website, so it was not accepted.";
const std::string kElsewhere = "Origin: https://evil.example";

class CrossSiteForms : public ServiceTest {
 protected:
  // The session is issued directly on the state instead of through /login, so a later count of
  // zero login attempts speaks only of the forms a test sends.
  void SetUp() override {
    ServiceTest::SetUp();
    ada_ = account("ada@x.org", "correct horse", "Ada");
    session_ = auth::issue_session(*state_, ada_).value();
  }
  // Email and password are the right ones, so the headers alone decide between 303 and 403.
  HttpResult sign_in(std::vector<std::string> headers) {
    return post_form("/login",
                     "email=ada%40x.org&password=correct+horse&state=", std::move(headers));
  }
  std::size_t attempts() {
    return state_->attempts.with([](auth::AttemptLog& log) { return log.size(); });
  }
  db::UserRow ada_;
  std::string session_;
};

TEST_F(CrossSiteForms, EveryWebsiteFormFromAnotherSiteIsRefusedAndDoesNothing) {
  // The bodies would do real work if let through: the deletion, for one, carries Ada's true
  // password.
  const struct {
    const char* path;
    std::string body;
  } forms[] = {
      {"/login", "email=ada%40x.org&password=correct+horse&state="},
      {"/login/approve", "state=" + std::string(64, 'a')},
      {"/register", "email=mallory%40x.org&password=mallory+pass&state="},
      {"/forgot", "email=ada%40x.org"},
      {"/reset", "token=" + std::string(64, 'b') + "&password=new+password"},
      {"/account/verify", ""},
      {"/account/delete", "confirmation=correct+horse"},
      {"/account/name", "display_name=Mallory"},
      {"/prefs/language", "lang=de&to=%2F"},
      {"/logout", ""},
  };
  for (const auto& form : forms) {
    // Ada's live cookie goes with each form, so a refusal cannot come from a missing session.
    HttpResult r = post_form(form.path, form.body, {cookie(session_), kElsewhere});
    EXPECT_EQ(r.status, 403) << form.path;
    EXPECT_EQ(r.header("Content-Type"), "text/plain; charset=utf-8") << form.path;
    EXPECT_EQ(r.body, kRefusal) << form.path;
    EXPECT_EQ(r.header("Set-Cookie"), std::nullopt) << form.path;
  }
  EXPECT_EQ(attempts(), 0u) << "no attempt was counted";
  EXPECT_EQ(db_.value("SELECT display_name FROM users WHERE email = 'ada@x.org'"), "Ada");
  // A registration and a deletion together would also leave one row; the name query above catches
  // that, since it needs Ada's own row.
  EXPECT_EQ(db_.value("SELECT COUNT(*) FROM users"), "1") << "nobody registered, nobody deleted";
  // /logout was among the forms and carried this very session, so a 200 here shows it did not end
  // it.
  EXPECT_EQ(get("/app/session/me", {bearer(session_)}).status, 200) << "still signed in";
}

TEST_F(CrossSiteForms, TheBrowsersHeadersDecideAndTheirAbsenceChangesNothing) {
  const std::string page = "Referer: " + base_url() + "/login?state=";
  // The foreign referer holds this site's address in its path, so a mere substring match would let
  // it pass. The last case shows that a matching Origin does not outweigh a cross-site
  // Sec-Fetch-Site.
  const struct {
    const char* what;
    std::vector<std::string> headers;
    long status;
  } cases[] = {
      {"no browser headers", {}, 303},
      {"this site's origin", {"Origin: " + base_url()}, 303},
      {"this site's page as referer", {page}, 303},
      {"same-origin fetch", {"Origin: " + base_url(), "Sec-Fetch-Site: same-origin"}, 303},
      {"another site as referer", {"Referer: https://evil.example/" + base_url()}, 403},
      {"an opaque origin", {"Origin: null"}, 403},
      {"this host on another port", {"Origin: http://127.0.0.1:1"}, 403},
      {"cross-site fetch", {"Origin: " + base_url(), "Sec-Fetch-Site: cross-site"}, 403},
  };
  for (const auto& c : cases) {
    HttpResult r = sign_in(c.headers);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body.substr(0, 200);
    EXPECT_EQ(r.header("Set-Cookie").has_value(), c.status == 303) << c.what;
  }
  // The app API carries bearer tokens, not cookies: no browser's form reaches it.
  EXPECT_EQ(post("/app/session/begin", "", "", {kElsewhere}).status, 200);
  EXPECT_EQ(post("/app/session/logout", "", "", {kElsewhere, bearer("unknown")}).status, 200);
  // 401, not 403: the call fails for want of a bearer token, not for its Origin.
  EXPECT_EQ(post_json("/app/scans", "{}", {kElsewhere}).status, 401);
}

// Judged from the head alone: the body is neither awaited nor read.
TEST_F(CrossSiteForms, TheRefusalComesBeforeTheBody) {
  RawConnection raw(port_);
  ASSERT_TRUE(raw.connected());
  // The head promises 100000 bytes and only the 6 of "email=" follow, so a server that waited for
  // the body would not answer within the 10 seconds.
  raw.send_all(
      "POST /login HTTP/1.1\r\nHost: x\r\nOrigin: https://evil.example\r\n"
      "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 100000\r\n\r\nemail=");
  bool closed = false;
  const std::string answer = raw.read_all(std::chrono::seconds(10), &closed);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 403 ")) << answer;
  EXPECT_THAT(answer, HasSubstr(kRefusal));
  // With 99994 bytes still owed, whatever came next on this connection would count as body, not as
  // a new request.
  EXPECT_TRUE(closed) << "the unread body ends the connection";
}

}  // namespace
}  // namespace quarn::test
