// The whole road of a desktop sign-in and its scans, as the desktop program and the browser
// walk it over HTTP.
#include <gmock/gmock.h>

#include "json/read.h"
#include "service_fixture.h"

namespace quarn::test {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;

// Runs on the default setup of ServiceTest, so the config has no public URL and the addresses the
// service hands out begin with its own loopback address.
class SignInRoad : public ServiceTest {};

// The nested report has its keys out of order and writes 71.50 with a spare zero, so the stored
// text shows whether the service rewrote it. The key repoName occurs twice, first in the upload
// itself and then inside the report.
constexpr std::string_view kUpload =
    R"({"id":"1700000000123","repoPath":"/home/ada/r","repoName":"r","headBranch":"main",)"
    R"("scannedAt":1700000000,"analyzedCommits":12,"codeOnly":true,"durationMs":345,)"
    R"("summary":{"critical":1,"high":0,"medium":2,"low":3,"trackedFiles":40,"contributors":2},)"
    R"("topHotspots":[],)"
    R"("report":{"summary":{"trackedFiles":40,"critical":1},"files":[{"riskScore":71.50,)"
    R"("path":"src/a.cpp"}],"repoName":"r"}})";

TEST_F(SignInRoad, DesktopSignInScanUploadAndSignOut) {
  const db::UserRow ada = account("ada@x.org", "correct horse", "Ada");

  // An empty type makes post() leave out the Content-Type header, so the sign-in is begun with
  // neither a type nor a body.
  HttpResult begun = post("/app/session/begin", "", "");
  ASSERT_EQ(begun.status, 200);
  EXPECT_EQ(begun.header("Content-Type"), "application/json");
  json::Value begin = json::parse(begun.body).value();
  const std::string state = begin.find("state")->as_string();
  // Comparing the whole body fixes the key order and rules out extra keys, which a lookup of
  // single keys would not notice.
  EXPECT_EQ(begun.body, R"({"url":")" + base_url() + "/login?state=" + state + R"(","state":")" +
                            state + R"("})");

  // The browser opens the link and signs in with the state the page carries.
  HttpResult form = get("/login?state=" + state);
  EXPECT_THAT(form.body, HasSubstr(R"(name="state" value=")" + state + "\""));
  // The body is form encoded: %40 stands for @ and + for a space, so correct+horse matches the
  // password "correct horse" given to account().
  HttpResult signed_in =
      post_form("/login", "email=ada%40x.org&password=correct+horse&state=" + state);
  ASSERT_EQ(signed_in.status, 200);
  EXPECT_EQ(signed_in.header("Content-Type"), "text/html; charset=utf-8");
  const std::optional<std::string> browser = session_from(signed_in);
  ASSERT_TRUE(browser.has_value());
  // Max-Age is 30 days in seconds: 30 * 86400 = 2592000.
  EXPECT_EQ(signed_in.header("Set-Cookie"),
            "quarn_session=" + *browser + "; Path=/; Max-Age=2592000; HttpOnly; SameSite=Lax");
  // Signed in, the visitor is asked before the desktop program gets anything.
  EXPECT_THAT(signed_in.body, AllOf(HasSubstr("A desktop program is asking for access to your "
                                              "account."),
                                    HasSubstr("Continue as Ada")));
  // Entering the password is not enough to release a session: until the confirmation below, the
  // poll answers 204.
  EXPECT_EQ(get("/app/session/poll?state=" + state).status, 204);
  HttpResult confirmed = confirm_app_sign_in(signed_in, state);
  EXPECT_THAT(confirmed.body, HasSubstr("Signed in as Ada"));
  EXPECT_FALSE(confirmed.header("Set-Cookie")) << "the browser keeps its session";

  // The desktop program collects a session of its own, once.
  const std::string profile = R"({"id":)" + std::to_string(ada.id) +
                              R"(,"email":"ada@x.org","displayName":"Ada","provider":"local",)"
                              R"("avatarUrl":null})";
  HttpResult poll = get("/app/session/poll?state=" + state);
  ASSERT_EQ(poll.status, 200);
  const std::optional<std::string> token =
      json::parse(poll.body).value().find("token")->as_string();
  // Two separate tokens are what lets the sign-out at the end close one session and leave the
  // other open.
  EXPECT_NE(*token, *browser);
  EXPECT_EQ(poll.body, R"({"token":")" + *token + R"(","profile":)" + profile + "}");
  // The first successful poll uses up the state, so a repeat looks the same as a sign-in that is
  // still waiting: 204 and no body.
  HttpResult again = get("/app/session/poll?state=" + state);
  EXPECT_EQ(again.status, 204);
  EXPECT_EQ(again.body, "");

  HttpResult me = get("/app/session/me", {bearer(*token)});
  EXPECT_EQ(me.status, 200);
  EXPECT_EQ(me.header("Content-Type"), "application/json");
  EXPECT_EQ(me.body, profile);
  // The same valid token is refused when the scheme is written in lower case, so clients must send
  // "Bearer" exactly.
  HttpResult lower = get("/app/session/me", {"Authorization: bearer " + *token});
  EXPECT_EQ(lower.status, 401);
  EXPECT_EQ(lower.body, "");

  // Upload: the report is stored compact with sorted keys; a re-upload keeps created_at.
  HttpResult uploaded = post_json("/app/scans", std::string(kUpload), {bearer(*token)});
  EXPECT_EQ(uploaded.status, 200);
  EXPECT_EQ(uploaded.body, "");
  EXPECT_EQ(db_.value("SELECT report_json FROM scans"),
            R"({"files":[{"path":"src/a.cpp","riskScore":71.5}],"repoName":"r",)"
            R"("summary":{"critical":1,"trackedFiles":40}})");
  // Moves the clock 500 seconds on, so a created_at rewritten by the second upload would read
  // kStart + 500 instead of kStart.
  at(kStart + 500);
  std::string renamed(kUpload);
  // 14 is the length of "repoName":"r" with its quotes. find() stops at the first match, so only
  // the outer name becomes r2 and the report keeps r.
  renamed.replace(renamed.find(R"("repoName":"r")"), 14, R"("repoName":"r2")");
  EXPECT_EQ(post_json("/app/scans", renamed, {bearer(*token)}).status, 200);
  auto row = db_.query("SELECT repo_name, created_at, critical, tracked_files FROM scans");
  // Both uploads carry the same id, so the second must update the row of the first rather than add
  // another.
  ASSERT_EQ(row.size(), 1u);
  EXPECT_EQ(row[0], (FreshDatabase::Rows::value_type{"r2", std::to_string(kStart), "1", "40"}));

  HttpResult keys = get("/app/scans/keys", {bearer(*token)});
  EXPECT_EQ(keys.status, 200);
  EXPECT_EQ(keys.header("Content-Type"), "application/json");
  EXPECT_EQ(keys.body, R"(["1700000000123"])");

  // Signing the program out ends its session; the browser's stays.
  EXPECT_EQ(post("/app/session/logout", "", "", {bearer(*token)}).status, 200);
  EXPECT_EQ(get("/app/session/me", {bearer(*token)}).status, 401);
  EXPECT_EQ(get("/app/scans/keys", {bearer(*token)}).status, 401);
  // The program's token is no use as a website cookie either once it is signed out: the page shows
  // the sign-in form, while the browser's own cookie still works.
  EXPECT_THAT(get("/login", {cookie(*token)}).body, HasSubstr(R"(id="f-signin" class="active")"));
  EXPECT_THAT(get("/login", {cookie(*browser)}).body, HasSubstr("Signed in as Ada"));
}

}  // namespace
}  // namespace quarn::test
