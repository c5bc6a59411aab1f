// The app API's session routes over HTTP: status, the hand-off states, profile and sign-out.
#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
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
  void approve(const std::string& state, const db::UserRow& user, std::string token) {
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
  const db::UserRow ada = account("ada@x.org", "password1");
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
  const db::UserRow ada = account("ada@x.org", "password1");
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

// Begins from many clients, each from the address `from(i)`, sent in batches on one connection
// without waiting for each answer (the server's work, not the client's round trips, is what a
// flood costs): how many were answered 200, and how many 503 with Retry-After; any other answer
// fails the test.
struct FloodAnswers {
  int begun = 0, refused = 0;
};
FloodAnswers flood_of_begins(uint16_t port, int count,
                             const std::function<std::string(int)>& from) {
  FloodAnswers got;
  RawConnection flood(port);
  constexpr int kBatch = 500;
  for (int sent = 0; sent < count; sent += kBatch) {
    std::string batch;
    const int end = std::min(count, sent + kBatch);
    for (int i = sent; i < end; ++i) {
      batch += "POST /app/session/begin HTTP/1.1\r\nHost: x\r\nX-Forwarded-For: " + from(i) +
               "\r\nContent-Length: 0\r\n\r\n";
    }
    EXPECT_TRUE(flood.send_all(batch));
    std::string answers;
    int answered = 0;
    bool closed = false;
    while (answered < end - sent && !closed) {
      std::string more = flood.read_some(64 * 1024, 10s, &closed);
      EXPECT_FALSE(more.empty() && !closed) << "no answer within 10 s, " << sent;
      if (more.empty()) return got;
      answers += more;
      // Each answer whole: its head and its body by its length.
      for (;;) {
        const std::size_t head_end = answers.find("\r\n\r\n");
        if (head_end == std::string::npos) break;
        const std::string head = answers.substr(0, head_end);
        const std::size_t length_at = head.find("Content-Length: ");
        const std::size_t length =
            length_at == std::string::npos ? 0 : std::stoul(head.substr(length_at + 16));
        if (answers.size() < head_end + 4 + length) break;
        answers.erase(0, head_end + 4 + length);
        ++answered;
        if (head.starts_with("HTTP/1.1 200 ")) {
          ++got.begun;
        } else {
          EXPECT_TRUE(head.starts_with("HTTP/1.1 503 ")) << head;
          EXPECT_NE(head.find("Retry-After: 5"), std::string::npos) << head;
          ++got.refused;
        }
      }
    }
    EXPECT_EQ(answered, end - sent) << sent;
  }
  return got;
}

// Floods of begins take no other client's pending sign-in. From every /64 of one /48 (the
// victim's own /56 among them) they fill the /48's share, one state each, and are then refused
// (503, Retry-After); from thousands of IPv4 /24s they fill the map and are then refused. A
// sign-in begun before them inside that /48, and one of another network, stay, and complete.
// The map is made small here (room for about 1,500 of these states), so that a thousand begins
// from /24s overfill it as 60,000 would the service's own.
TEST_F(AppSession, FloodsOfBeginsFromManyNetworksTakeNoOtherClientsSignIn) {
  start(auth::ServiceConfig{"https://accounts.example"}, {}, nullptr,
        {.longest_repeat_hold = std::chrono::milliseconds::zero()});  // every answer at once
  ASSERT_TRUE(state_->trust_forwarded);
  account("ada@x.org", "password1");
  state_->pending_logins.with([](auth::PendingLogins& p) { p = auth::PendingLogins(1536 * 1024); });
  const std::string inside = "X-Forwarded-For: 2001:db8:1:5::7";  // within the flood's /56
  const std::string elsewhere = "X-Forwarded-For: 198.51.100.7";
  const std::string victim = begin({inside});
  const std::string other = begin({elsewhere});

  FloodAnswers v6 = flood_of_begins(port_, 1'500, [](int i) {
    char address[64];
    std::snprintf(address, sizeof address, "2001:db8:1:%x::1", i < 5 ? i : i + 1);
    return std::string(address);
  });
  const std::size_t per_slash48 = auth::PendingLogins::kPerClient *
                                  auth::PendingLogins::kPerWiderNetwork *
                                  auth::PendingLogins::kPerWiderNetwork;
  EXPECT_EQ(pending_for("2001:db8:1::/48"), per_slash48);
  EXPECT_EQ(std::size_t(v6.begun), per_slash48 - 1) << "the victim holds the rest";
  EXPECT_EQ(v6.refused, 1'500 - v6.begun);

  FloodAnswers v4 = flood_of_begins(port_, 1'000, [](int i) {
    return "10." + std::to_string(i >> 8) + "." + std::to_string(i & 255) + ".1";
  });
  EXPECT_GT(v4.begun, 0);
  EXPECT_GT(v4.refused, 0) << "the map was filled";

  for (const auto& [state, from] : {std::pair{victim, inside}, std::pair{other, elsewhere}}) {
    ASSERT_TRUE(auth::app_login_pending(*state_, state)) << from;
    HttpResult signed_in =
        post_form("/login", "email=ada%40x.org&password=password1&state=" + state, {from});
    EXPECT_THAT(confirm_app_sign_in(signed_in, state, {from}).body,
                ::testing::HasSubstr("Signed in"));
    EXPECT_EQ(get("/app/session/poll?state=" + state).status, 200) << from;
  }
}

TEST_F(AppSession, ConcurrentPollsOfOneApprovalYieldItOnce) {
  const db::UserRow ada = account("ada@x.org", "password1");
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
  const db::UserRow ada = account("ada@x.org", "password1");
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
  const db::UserRow ada = account("ada@x.org", "password1");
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
