// The app API's session routes over HTTP: status, the hand-off states, profile and sign-out.
#include <gmock/gmock.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "auth/core/app_login.h"
#include "auth/core/profile.h"
#include "auth/core/sessions.h"
#include "json/read.h"
#include "service_fixture.h"

namespace quarn::test {
namespace {

using namespace std::chrono_literals;

class AppSession : public ServiceTest {
 protected:
  std::string begin(std::vector<std::string> headers = {}) {
    HttpResult r = post("/app/session/begin", "", "ignored body", std::move(headers));
    EXPECT_EQ(r.status, 200);
    return state_in(r);
  }
  static std::string state_in(const HttpResult& r) {
    auto answer = json::parse(r.body);
    if (!answer || !answer->find("state")) return {};
    return answer->find("state")->as_string();
  }
  void approve(const std::string& state, const auth::UserRow& user, std::string token) {
    auth::approve_app_login(*state_, state, std::move(token), auth::clone_user(user));
  }
  // A public https address behind a local proxy: forwarding is trusted, so each
  // X-Forwarded-For value names the client.
  void start_behind_proxy() {
    start(auth::ServiceConfig{"https://accounts.example"});
    ASSERT_TRUE(state_->trust_forwarded);
    account("ada@x.org", "password1");
  }
  std::size_t pending_for(std::string_view client) {
    return state_->pending_logins.with(
        [&](auth::PendingLogins& p) { return p.pending_for(client); });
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

// Sign-ins begun and never finished, in any number from one address, cost that address its own
// oldest ones and nobody else anything. Forwarding is trusted (a public https address behind a
// local proxy), so each X-Forwarded-For value is a client of its own.
TEST_F(AppSession, AFloodOfBeginsFromOneAddressLeavesOtherSignInsWhole) {
  start_behind_proxy();
  const std::string elsewhere = "X-Forwarded-For: 198.51.100.7";
  const std::string before_flood = begin({elsewhere});

  HttpClient flood;  // one kept-alive connection
  std::string first_of_flood;
  for (int i = 0; i < 12'000; ++i) {
    HttpResult r = flood.call({.method = "POST",
                               .url = base_url() + "/app/session/begin",
                               .headers = {"X-Forwarded-For: 203.0.113.9"},
                               .body = std::string()});
    ASSERT_EQ(r.status, 200) << i;
    if (i == 0) first_of_flood = state_in(r);
  }
  EXPECT_EQ(pending_for("203.0.113.9"), auth::PendingLogins::kPerClient);
  EXPECT_FALSE(auth::app_login_pending(*state_, first_of_flood)) << "the flood's oldest went";

  // The other address: its earlier sign-in still waits, a new one begins, and the website's
  // sign-in hands its session to the desktop program.
  const std::string later = begin({elsewhere});
  EXPECT_TRUE(auth::app_login_pending(*state_, before_flood));
  EXPECT_TRUE(auth::app_login_pending(*state_, later));
  EXPECT_EQ(get("/app/session/poll?state=" + later).status, 204);
  HttpResult signed_in =
      post_form("/login", "email=ada%40x.org&password=password1&state=" + later, {elsewhere});
  EXPECT_EQ(signed_in.status, 200);
  EXPECT_THAT(confirm_app_sign_in(signed_in, later, {elsewhere}).body,
              ::testing::HasSubstr("Signed in"));
  HttpResult handed = get("/app/session/poll?state=" + later);
  ASSERT_EQ(handed.status, 200);
  const std::string token = json::parse(handed.body).value().find("token")->as_string();
  EXPECT_EQ(get("/app/session/me", {bearer(token)}).status, 200);
}

// An IPv6 host is given a whole /64: begins from thousands of its addresses are one client's,
// and cost another client nothing.
TEST_F(AppSession, BeginsFromEveryAddressOfOneSlash64AreOneClients) {
  start_behind_proxy();
  const std::string elsewhere = "X-Forwarded-For: 2001:db8:1:3::7";  // the next /64
  const std::string waiting = begin({elsewhere});

  HttpClient flood;
  for (int i = 0; i < 3'000; ++i) {
    char address[64];
    std::snprintf(address, sizeof address, "2001:db8:1:2:%x:%x::1", i / 7, i * 13 % 65536);
    HttpResult r = flood.call({.method = "POST",
                               .url = base_url() + "/app/session/begin",
                               .headers = {std::string("X-Forwarded-For: ") + address},
                               .body = std::string()});
    ASSERT_EQ(r.status, 200) << i;
  }
  EXPECT_EQ(pending_for("2001:db8:1:2::/64"), auth::PendingLogins::kPerClient);
  EXPECT_EQ(state_->pending_logins.with([](auth::PendingLogins& p) { return p.size(); }),
            auth::PendingLogins::kPerClient + 1);

  // The other client's sign-in still waits and completes.
  EXPECT_TRUE(auth::app_login_pending(*state_, waiting));
  HttpResult signed_in =
      post_form("/login", "email=ada%40x.org&password=password1&state=" + waiting, {elsewhere});
  EXPECT_THAT(confirm_app_sign_in(signed_in, waiting, {elsewhere}).body,
              ::testing::HasSubstr("Signed in"));
  EXPECT_EQ(get("/app/session/poll?state=" + waiting).status, 200);
}

// A /48 is one site's allocation: a flood of begins from as many of its /64s as fill the map (one
// client each) holds no more than the /48 may, and another network's sign-in, begun before them,
// is still approved and collected. The map is made small here (room for about 1,500 of these
// states), so that three thousand begins would overfill it as 60,000 would the service's own.
TEST_F(AppSession, BeginsFromEverySlash64OfOneSlash48LeaveOtherNetworksSignInsWhole) {
  start_behind_proxy();
  state_->pending_logins.with([](auth::PendingLogins& p) { p = auth::PendingLogins(1536 * 1024); });
  const std::string elsewhere = "X-Forwarded-For: 2001:db8:2::7";  // another /48 of the /32
  const std::string waiting = begin({elsewhere});

  // Sent in batches on one connection without waiting for each answer: the server's work, not
  // the client's round trips, is what the flood costs.
  RawConnection flood(port_);
  constexpr int kBegins = 3'000, kBatch = 500;
  for (int sent = 0; sent < kBegins; sent += kBatch) {
    std::string batch;
    for (int i = sent; i < sent + kBatch; ++i) {
      char head[160];
      std::snprintf(head, sizeof head,
                    "POST /app/session/begin HTTP/1.1\r\nHost: x\r\nX-Forwarded-For: "
                    "2001:db8:1:%x::1\r\nContent-Length: 0\r\n\r\n",
                    i);
      batch += head;
    }
    ASSERT_TRUE(flood.send_all(batch));
    std::string answers;
    std::size_t answered = 0, seen = 0;
    bool closed = false;
    while (answered < kBatch && !closed) {
      std::string more = flood.read_some(64 * 1024, 10s, &closed);
      ASSERT_FALSE(more.empty() && !closed) << "no answer within 10 s, " << sent;
      answers += more;
      for (std::size_t at; (at = answers.find("HTTP/1.1 ", seen)) != std::string::npos;) {
        ASSERT_EQ(answers.compare(at, 13, "HTTP/1.1 200 "), 0) << answers.substr(at, 200);
        ++answered;
        seen = at + 1;
      }
      answers.erase(0, seen);
      seen = 0;
    }
    ASSERT_EQ(answered, std::size_t{kBatch}) << sent;
  }
  const std::size_t per_slash48 = auth::PendingLogins::kPerClient *
                                  auth::PendingLogins::kPerWiderNetwork *
                                  auth::PendingLogins::kPerWiderNetwork;
  EXPECT_EQ(pending_for("2001:db8:1::/48"), per_slash48);

  EXPECT_LE(pending_for("2001:db8:1:100::/56"), per_slash48 / 4);

  ASSERT_TRUE(auth::app_login_pending(*state_, waiting));
  HttpResult signed_in =
      post_form("/login", "email=ada%40x.org&password=password1&state=" + waiting, {elsewhere});
  EXPECT_THAT(confirm_app_sign_in(signed_in, waiting, {elsewhere}).body,
              ::testing::HasSubstr("Signed in"));
  EXPECT_EQ(get("/app/session/poll?state=" + waiting).status, 200);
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
  ASSERT_TRUE(auth::revoke_session(*state_, revoked).ok());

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
