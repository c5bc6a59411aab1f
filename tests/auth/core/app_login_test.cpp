// The in-memory hand-off of a browser sign-in to the desktop program.
#include "auth/core/app_login.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>

namespace quarn::auth {
namespace {

constexpr int64_t kStart = 1'700'000'000;

class AppLogin : public ::testing::Test {
 protected:
  void at(int64_t unix_seconds) { clock_.set_millis(unix_seconds * 1000); }

  FixedClock clock_{kStart * 1000};
  std::shared_ptr<AuthState> state_ =
      AuthState::create(ServiceConfig{"http://127.0.0.1:8465"}, nullptr, clock_);
  UserProfile ada_{7, "Ada@x.org", "Ada", "local", std::nullopt};
};

TEST_F(AppLogin, BeginGivesTheLoginUrlWithAFreshState) {
  BeginLogin a = begin_app_login(*state_);
  BeginLogin b = begin_app_login(*state_);
  EXPECT_TRUE(std::regex_match(a.state, std::regex("[0-9a-f]{64}")));
  EXPECT_EQ(a.url, "http://127.0.0.1:8465/login?state=" + a.state);
  EXPECT_NE(a.state, b.state);
  EXPECT_TRUE(app_login_pending(*state_, a.state));
  EXPECT_TRUE(app_login_pending(*state_, b.state));
  EXPECT_FALSE(app_login_pending(*state_, ""));
  EXPECT_FALSE(app_login_pending(*state_, a.state + " "));
}

TEST_F(AppLogin, BeginDropsEntriesOlderThan600Seconds) {
  BeginLogin approved = begin_app_login(*state_);
  approve_app_login(*state_, approved.state, "token", ada_);
  at(kStart + 1);
  BeginLogin unapproved = begin_app_login(*state_);

  at(kStart + 601);  // `approved` is 601 s old, `unapproved` exactly 600 s
  begin_app_login(*state_);
  EXPECT_FALSE(app_login_pending(*state_, approved.state));
  EXPECT_TRUE(app_login_pending(*state_, unapproved.state));
  at(kStart + 602);
  begin_app_login(*state_);
  EXPECT_FALSE(app_login_pending(*state_, unapproved.state));
}

TEST_F(AppLogin, AgeDecidesWhatIsDroppedEvenWhenTheClockWentBack) {
  at(kStart + 100);
  BeginLogin late = begin_app_login(*state_);
  at(kStart);  // the clock was set back
  BeginLogin early = begin_app_login(*state_);
  at(kStart + 50);
  BeginLogin middle = begin_app_login(*state_);
  approve_app_login(*state_, middle.state, "token", ada_);

  at(kStart + 651);  // early is 651 s old, middle 601 s, late 551 s
  begin_app_login(*state_);
  EXPECT_FALSE(app_login_pending(*state_, early.state));
  EXPECT_FALSE(app_login_pending(*state_, middle.state));
  EXPECT_TRUE(app_login_pending(*state_, late.state));
}

TEST_F(AppLogin, EachClientKeepsItsNewestStatesAndNoMore) {
  std::vector<std::string> flood;
  for (std::size_t i = 0; i < PendingLogins::kPerClient + 3; ++i) {
    flood.push_back(begin_app_login(*state_, {"203.0.113.9"}).state);
  }
  const std::string other = begin_app_login(*state_, {"198.51.100.7"}).state;
  for (std::size_t i = 0; i < flood.size(); ++i) {
    EXPECT_EQ(app_login_pending(*state_, flood[i]), i >= 3) << i;
  }
  EXPECT_TRUE(app_login_pending(*state_, other));
  // A collected state leaves room: the next begin drops nothing.
  approve_app_login(*state_, flood.back(), "token", ada_);
  ASSERT_TRUE(poll_app_login(*state_, flood.back()));
  begin_app_login(*state_, {"203.0.113.9"});
  EXPECT_TRUE(app_login_pending(*state_, flood[3]));
}

// However many addresses a flood comes from, the map stays within its memory bound; the oldest
// entries go first, and an approval just made is never what goes.
TEST(PendingLoginsBound, TheWholeMapStaysWithinItsBytes) {
  PendingLogins pending;
  pending.insert("early", {"198.51.100.7"}, 1);
  ASSERT_TRUE(pending.approve("early", PollLogin{std::string(64, 't'),
                                                 {7, std::string(320, 'e'), std::string(120, 'n'),
                                                  "local", std::string(1024, 'a')}}));
  const std::size_t one = pending.bytes();
  std::size_t most = 0;
  for (int i = 0; i < 200'000; ++i) {
    pending.insert(std::string(64, 'a') + std::to_string(i), {"2001:db8::" + std::to_string(i)}, 2);
    most = std::max(most, pending.bytes());
  }
  EXPECT_LE(most, PendingLogins::kMaxBytes);
  EXPECT_GT(pending.size(), 20'000u) << "room for tens of thousands of sign-ins";
  EXPECT_LT(pending.size(), 200'000u);
  EXPECT_FALSE(pending.contains("early")) << "the oldest entry went first";
  EXPECT_TRUE(pending.contains(std::string(64, 'a') + "199999"));
  EXPECT_GT(one, 1024u + 320u + 120u) << "an approval's texts count";

  // The bytes go down as entries go.
  pending.drop_created_before(3);
  EXPECT_EQ(pending.size(), 0u);
  EXPECT_EQ(pending.bytes(), 0u);
}

// A full map takes room from whoever holds the most: clients that began one sign-in each keep
// it while a flood, from one client or spread over many, gives up its own.
TEST(PendingLoginsBound, AFullMapTakesFromTheClientHoldingTheMost) {
  auto state = [](const std::string& client, int i) { return client + "#" + std::to_string(i); };
  PendingLogins measure;
  measure.insert(state("2001:db8:0:1::/64", 0), {"2001:db8:0:1::/64"}, 1);
  const std::size_t one = measure.bytes();  // one client with one state
  PendingLogins pending(40 * one);

  std::vector<std::string> users;
  for (int u = 0; u < 10; ++u) {
    users.push_back("2001:db8:0:" + std::to_string(u) + "::/64");
    pending.insert(state(users.back(), 0), {users.back()}, 1);  // the oldest entries of all
  }
  for (int i = 0; i < 64; ++i) pending.insert(state("flood", i), {"flood"}, 2 + i);
  for (int f = 0; f < 20; ++f) {
    const std::string client = "2001:db8:1:" + std::to_string(f) + "::/64";
    for (int i = 0; i < 3; ++i) pending.insert(state(client, i), {client}, 100 + i);
  }
  EXPECT_LE(pending.bytes(), 40 * one);
  for (const std::string& user : users) {
    EXPECT_TRUE(pending.contains(state(user, 0))) << user;
  }
  EXPECT_LT(pending.pending_for("flood"), 64u);
  EXPECT_TRUE(pending.contains(state("flood", 63))) << "a flood loses its oldest first";
  EXPECT_FALSE(pending.contains(state("flood", 0)));

  // Once every client holds one, the one whose state is oldest goes; never the new one.
  PendingLogins tight(3 * one);
  for (int u = 0; u < 5; ++u) tight.insert(state(users[u], 0), {users[u]}, 1 + u);
  for (int u = 0; u < 5; ++u) EXPECT_EQ(tight.contains(state(users[u], 0)), u >= 2) << u;
}

// A client /64 of 2001:db8:{site}::/48 and its wider networks, as the server names them.
ClientNetworks v6_client(int site, int subnet) {
  char net64[64], net56[64], net48[64];
  std::snprintf(net64, sizeof net64, "2001:db8:%x:%x::/64", site, subnet);
  std::snprintf(net56, sizeof net56, "2001:db8:%x:%x::/56", site, subnet & 0xff00);
  std::snprintf(net48, sizeof net48, "2001:db8:%x::/48", site);
  return {net64, net56, net48, "2001:db8::/32"};
}

// A /48 is one site: however many of its /64s begin sign-ins, it holds no more than its bound,
// and a sign-in begun in another network of the same /32 stays.
TEST(PendingLoginsBound, EachNetworkHoldsFourTimesWhatOneALevelNarrowerMay) {
  PendingLogins pending;
  pending.insert("elsewhere", v6_client(2, 0), 1);
  std::string newest;
  for (int i = 0; i < 5'000; ++i) {
    newest = "flood" + std::to_string(i);
    pending.insert(newest, v6_client(1, i), 2 + i / 1000);
  }
  constexpr std::size_t per56 = PendingLogins::kPerClient * PendingLogins::kPerWiderNetwork;
  EXPECT_EQ(pending.pending_for("2001:db8:1::/48"), per56 * PendingLogins::kPerWiderNetwork);
  EXPECT_EQ(pending.size(), per56 * PendingLogins::kPerWiderNetwork + 1);
  EXPECT_TRUE(pending.contains("elsewhere"));
  EXPECT_TRUE(pending.contains(newest)) << "a network at its bound loses its oldest";
  EXPECT_FALSE(pending.contains("flood0"));

  // Within the /48, a /56 holds at most its own bound.
  for (int i = 0; i < 1000; ++i) pending.insert("near" + std::to_string(i), v6_client(3, i), 100);
  EXPECT_EQ(pending.pending_for("2001:db8:3:0::/56"), per56);
  // And an IPv4 /24 as many as an IPv6 /56.
  for (int i = 0; i < 1000; ++i) {
    pending.insert("v4-" + std::to_string(i),
                   {"198.51.100." + std::to_string(i % 250), "198.51.100.0/24"}, 100);
  }
  EXPECT_EQ(pending.pending_for("198.51.100.0/24"), per56);
}

// A full map takes room from the network holding the most, at every level: a flood spread over
// many /48s of one /32, one state each, gives up its own before a client of another network that
// began one sign-in loses it.
TEST(PendingLoginsBound, AFullMapTakesFromTheNetworkHoldingTheMost) {
  PendingLogins measure;
  measure.insert("one", v6_client(0, 0), 1);
  const std::size_t one = measure.bytes();
  PendingLogins pending(40 * one);
  std::vector<std::string> users;
  for (int u = 0; u < 10; ++u) {
    users.push_back("user" + std::to_string(u));
    pending.insert(users.back(),
                   {"198.51." + std::to_string(u) + ".7", "198.51." + std::to_string(u) + ".0/24"},
                   1);  // the oldest of all
  }
  for (int f = 0; f < 200; ++f) {
    char net48[64];
    std::snprintf(net48, sizeof net48, "2001:db8:%x::/48", f);
    pending.insert("flood" + std::to_string(f),
                   {std::string(net48) + "-client", net48, "2001:db8::/32"}, 2 + f);
  }
  EXPECT_LE(pending.bytes(), 40 * one);
  for (const std::string& user : users) EXPECT_TRUE(pending.contains(user)) << user;
  EXPECT_TRUE(pending.contains("flood199"));
  EXPECT_LT(pending.pending_for("2001:db8::/32"), 200u) << "the flood gave up its own";
}

TEST_F(AppLogin, PollHandsTheApprovalOutOnce) {
  BeginLogin begun = begin_app_login(*state_);
  EXPECT_EQ(poll_app_login(*state_, "wbo-z-wozb-eykff"), std::nullopt);
  EXPECT_EQ(poll_app_login(*state_, begun.state), std::nullopt);
  EXPECT_TRUE(app_login_pending(*state_, begun.state));

  approve_app_login(*state_, begun.state, "first", ada_);
  UserProfile grace{8, "grace@x.org", "Grace", "google", "https://img/g.png"};
  approve_app_login(*state_, begun.state, "second", grace);
  EXPECT_EQ(poll_app_login(*state_, begun.state), (PollLogin{"second", grace}));
  EXPECT_EQ(poll_app_login(*state_, begun.state), std::nullopt);
  EXPECT_FALSE(app_login_pending(*state_, begun.state));
}

TEST_F(AppLogin, ApprovingAnUnknownStateChangesNothing) {
  BeginLogin begun = begin_app_login(*state_);
  approve_app_login(*state_, begun.state.substr(1), "token", ada_);
  EXPECT_FALSE(app_login_pending(*state_, begun.state.substr(1)));
  EXPECT_EQ(poll_app_login(*state_, begun.state), std::nullopt);
  EXPECT_EQ(poll_app_login(*state_, begun.state.substr(1)), std::nullopt);
}

TEST_F(AppLogin, ApproveForUserRefusesAStateThatIsNoLongerPending) {
  // Refused before the account is looked up: no storage is needed (the state has none).
  auto r = approve_for_user(*state_, "unknown-state", 1);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            AuthError::validation("This sign-in request has expired. Start again from the app."));
}

}  // namespace
}  // namespace quarn::auth
