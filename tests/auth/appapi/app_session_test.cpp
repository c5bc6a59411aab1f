// The app API's session routes over HTTP: status, the hand-off states, profile and sign-out.
#include <gmock/gmock.h>

#include <atomic>
#include <thread>

#include "auth/core/app_login.h"
#include "auth/core/profile.h"
#include "auth/core/sessions.h"
#include "json/read.h"
#include "service_fixture.h"

namespace quarn::test {
namespace {

class AppSession : public ServiceTest {
 protected:
  std::string begin() {
    HttpResult r = post("/app/session/begin", "", "ignored body");
    EXPECT_EQ(r.status, 200);
    return json::parse(r.body).value().find("state")->as_string();
  }
  void approve(const std::string& state, const auth::UserRow& user, std::string token) {
    auth::approve_app_login(*state_, state, std::move(token), auth::clone_user(user));
  }
};

TEST_F(AppSession, StatusTellsWhetherGoogleIsConfigured) {
  HttpResult plain = get("/app/status");
  EXPECT_EQ(plain.status, 200);
  EXPECT_EQ(plain.header("Content-Type"), "application/json");
  EXPECT_EQ(plain.body, R"({"googleEnabled":false})");

  auth::ServiceConfig with_google;
  with_google.google = auth::GoogleConfig{"client", "secret"};
  start(with_google);
  EXPECT_EQ(get("/app/status").body, R"({"googleEnabled":true})");
}

TEST_F(AppSession, EachBeginIsANewPendingState) {
  const std::string a = begin();
  const std::string b = begin();
  EXPECT_NE(a, b);
  for (const std::string& s : {a, b}) {
    EXPECT_EQ(s.size(), 64u);
    EXPECT_EQ(s.find_first_not_of("0123456789abcdef"), std::string::npos) << s;
    EXPECT_TRUE(auth::app_login_pending(*state_, s));
  }
}

TEST_F(AppSession, PollAnswers204UntilApprovedThenHandsOutOnce) {
  const auth::UserRow ada = account("ada@x.org", "password1");
  const std::string state = begin();
  for (const std::string& query : std::vector<std::string>{
           "", "?", "?state=", "?state=" + std::string(64, 'a'), "?state=" + state, "?other=1"}) {
    HttpResult r = get("/app/session/poll" + query);
    EXPECT_EQ(r.status, 204) << query;
    EXPECT_EQ(r.body, "") << query;
  }
  HttpResult twice = get("/app/session/poll?state=" + state + "&state=" + state);
  EXPECT_EQ(twice.status, 400);
  EXPECT_EQ(twice.body, "Failed to deserialize query string: duplicate field `state`");

  // A later approval of the same state replaces the earlier one.
  approve(state, ada, "first");
  approve(state, ada, "second");
  HttpResult got = get("/app/session/poll?state=" + state + "&other=x");
  EXPECT_EQ(got.status, 200);
  EXPECT_THAT(got.body, ::testing::StartsWith(R"({"token":"second","profile":{"id":)"));
  EXPECT_EQ(get("/app/session/poll?state=" + state).status, 204);
  EXPECT_FALSE(auth::app_login_pending(*state_, state));
}

TEST_F(AppSession, AnApprovalOutlivesTenMinutesUntilALaterBeginDropsIt) {
  const auth::UserRow ada = account("ada@x.org", "password1");
  const std::string kept = begin();
  const std::string dropped = begin();
  approve(kept, ada, "t1");
  approve(dropped, ada, "t2");
  at(kStart + 601);
  EXPECT_EQ(get("/app/session/poll?state=" + kept).status, 200);
  begin();
  EXPECT_EQ(get("/app/session/poll?state=" + dropped).status, 204);
}

TEST_F(AppSession, BeginIsRefusedWith429WhileTheMostStatesWait) {
  const auth::UserRow ada = account("ada@x.org", "password1");
  const std::string waiting = begin();
  // Fill the map up to its last free place directly; over HTTP that is the same flood, slower.
  for (std::size_t i = 2; i < auth::PendingLogins::kMaxPending; ++i) {
    ASSERT_TRUE(auth::begin_app_login(*state_)) << i;
  }
  const std::string last = begin();

  HttpResult full = post("/app/session/begin", "", "");
  EXPECT_EQ(full.status, 429);
  EXPECT_EQ(full.header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(full.body, "Too many sign-ins are waiting. Please try again in a few minutes.");

  // Sign-ins already begun still complete.
  EXPECT_EQ(get("/app/session/poll?state=" + last).status, 204);
  approve(waiting, ada, "token");
  EXPECT_EQ(get("/app/session/poll?state=" + waiting).status, 200);
  begin();  // the collected state made room
  EXPECT_EQ(post("/app/session/begin", "", "").status, 429);

  at(kStart + 601);  // everything begun so far is dropped by the next begin
  begin();
  EXPECT_EQ(get("/app/session/poll?state=" + last).status, 204);
  EXPECT_FALSE(auth::app_login_pending(*state_, last));
}

TEST_F(AppSession, ConcurrentPollsOfOneApprovalYieldItOnce) {
  const auth::UserRow ada = account("ada@x.org", "password1");
  for (int round = 0; round < 5; ++round) {
    const std::string state = begin();
    approve(state, ada, "token");
    std::atomic<int> ok{0}, empty{0};
    std::vector<std::thread> pollers;
    for (int i = 0; i < 4; ++i) {
      pollers.emplace_back([&] {
        long status = get("/app/session/poll?state=" + state).status;
        if (status == 200) ++ok;
        if (status == 204) ++empty;
      });
    }
    for (std::thread& t : pollers) t.join();
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(empty, 3);
  }
}

TEST_F(AppSession, MeNeedsTheExactBearerSchemeAndALiveSession) {
  const auth::UserRow ada = account("ada@x.org", "password1");
  const std::string token = auth::issue_session(*state_, ada).value();
  const std::string revoked = auth::issue_session(*state_, ada).value();
  auth::revoke_session(*state_, revoked);

  EXPECT_EQ(get("/app/session/me", {"Authorization: Bearer   " + token + "  "}).status, 200);
  const std::vector<std::string> refused[] = {
      {},
      {"Authorization: bearer " + token},
      {"Authorization: Bearer"},
      {"Authorization: Bearer    "},
      {"Authorization: Basic " + token},
      {"Authorization: Bearer " + token + "\xC3\xA9"},
      {bearer(revoked)},
      {bearer(token.substr(1))},
      {cookie(token)},
  };
  for (const auto& headers : refused) {
    HttpResult r = get("/app/session/me", headers);
    EXPECT_EQ(r.status, 401) << (headers.empty() ? "(none)" : headers[0]);
    EXPECT_EQ(r.body, "");
  }
  at(kStart + auth::kSessionSeconds);
  EXPECT_EQ(get("/app/session/me", {bearer(token)}).status, 401) << "expired";
}

TEST_F(AppSession, LogoutAlwaysAnswers200AndEndsOnlyTheNamedSession) {
  const auth::UserRow ada = account("ada@x.org", "password1");
  const std::string mine = auth::issue_session(*state_, ada).value();
  const std::string other = auth::issue_session(*state_, ada).value();
  for (const std::vector<std::string>& headers :
       {std::vector<std::string>{}, {bearer("unknown")}, {"Authorization: bearer " + mine}}) {
    HttpResult r = post("/app/session/logout", "", "", headers);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "");
  }
  EXPECT_EQ(db_.value("SELECT COUNT(*) FROM sessions"), "2");
  EXPECT_EQ(post("/app/session/logout", "", "", {bearer(mine)}).status, 200);
  EXPECT_EQ(get("/app/session/me", {bearer(mine)}).status, 401);
  EXPECT_EQ(get("/app/session/me", {bearer(other)}).status, 200);
}

}  // namespace
}  // namespace quarn::test
