// The in-memory hand-off of a browser sign-in to the desktop program.
#include "auth/core/app_login.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

namespace quarn::auth {
namespace {

constexpr int64_t kStart = 1'700'000'000;

class AppLogin : public ::testing::Test {
 protected:
  void at(int64_t unix_seconds) { clock_.set_millis(unix_seconds * 1000); }

  FixedClock clock_{kStart * 1000};
  std::shared_ptr<AuthState> state_ =
      AuthState::create(ServiceConfig{"http://127.0.0.1:8465"}, nullptr, clock_);
  records::UserProfile ada_{7, "Ada@x.org", "Ada", "local", std::nullopt};
};

TEST_F(AppLogin, BeginGivesTheLoginUrlWithAFreshState) {
  records::BeginLogin a = begin_app_login(*state_).value();
  records::BeginLogin b = begin_app_login(*state_).value();
  EXPECT_THAT(a.state, testing::MatchesRegex("[0-9a-f]{64}"));
  EXPECT_EQ(a.url, "http://127.0.0.1:8465/login?state=" + a.state);
  EXPECT_NE(a.state, b.state);
  EXPECT_TRUE(app_login_pending(*state_, a.state));
  EXPECT_TRUE(app_login_pending(*state_, b.state));
  EXPECT_FALSE(app_login_pending(*state_, ""));
  EXPECT_FALSE(app_login_pending(*state_, a.state + " "));
}

TEST_F(AppLogin, BeginDropsEntriesOlderThan600Seconds) {
  records::BeginLogin approved = begin_app_login(*state_).value();
  approve_app_login(*state_, approved.state, "token", ada_);
  at(kStart + 1);
  records::BeginLogin unapproved = begin_app_login(*state_).value();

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
  records::BeginLogin late = begin_app_login(*state_).value();
  at(kStart);  // the clock was set back
  records::BeginLogin early = begin_app_login(*state_).value();
  at(kStart + 50);
  records::BeginLogin middle = begin_app_login(*state_).value();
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
    flood.push_back(begin_app_login(*state_, {"203.0.113.9"})->state);
  }
  const std::string other = begin_app_login(*state_, {"198.51.100.7"})->state;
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

// A client /64 of 2001:db8:{site}::/48 and its wider networks, as the server names them.
ClientNetworks v6_client(int site, int subnet) {
  char net64[64], net56[64], net48[64];
  std::snprintf(net64, sizeof net64, "2001:db8:%x:%x::/64", site, subnet);
  std::snprintf(net56, sizeof net56, "2001:db8:%x:%x::/56", site, subnet & 0xff00);
  std::snprintf(net48, sizeof net48, "2001:db8:%x::/48", site);
  return {net64, net56, net48, "2001:db8::/32"};
}

// An IPv4 client and its /24.
ClientNetworks v4_client(int a, int b, int c, int d) {
  const std::string net = std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(c);
  return {net + "." + std::to_string(d), net + ".0/24"};
}

// However many addresses a flood comes from, the map stays within its memory bound. Once it is
// full of clients holding one state each, a newcomer is refused rather than take one of theirs,
// and an approval just made stays.
TEST(PendingLoginsBound, TheWholeMapStaysWithinItsBytes) {
  PendingLogins pending;
  ASSERT_TRUE(pending.insert("early", {"198.51.100.7"}, 1));
  ASSERT_TRUE(
      pending.approve("early", records::PollLogin{std::string(64, 't'),
                                                  {7, std::string(320, 'e'), std::string(120, 'n'),
                                                   "local", std::string(1024, 'a')}}));
  const std::size_t one = pending.bytes();
  std::size_t most = 0;
  int refused = 0;
  for (int i = 0; i < 200'000; ++i) {
    refused += !pending.insert(std::string(64, 'a') + std::to_string(i),
                               {"2001:db8::" + std::to_string(i)}, 2);
    most = std::max(most, pending.bytes());
  }
  EXPECT_LE(most, PendingLogins::kMaxBytes);
  EXPECT_GT(pending.size(), 20'000u) << "room for tens of thousands of sign-ins";
  EXPECT_EQ(pending.size() + refused, 200'001u) << "a refused begin changes nothing";
  EXPECT_GT(refused, 0);
  EXPECT_TRUE(pending.contains("early")) << "the oldest entry of all is nobody's excess";
  EXPECT_FALSE(pending.contains(std::string(64, 'a') + "199999"));
  EXPECT_GT(one, 1024u + 320u + 120u) << "an approval's texts count";

  // The bytes go down as entries go.
  pending.drop_created_before(3);
  EXPECT_EQ(pending.size(), 0u);
  EXPECT_EQ(pending.bytes(), 0u);
}

// A full map takes room only from whoever holds more than the newcomer would: a flood from one
// client gives up its own, oldest first, while clients that began one sign-in each keep it.
TEST(PendingLoginsBound, AFullMapTakesOnlyFromWhoHoldsMore) {
  auto state = [](const std::string& client, int i) { return client + "#" + std::to_string(i); };
  PendingLogins measure;
  ASSERT_TRUE(measure.insert(state("2001:db8:0:1::/64", 0), {"2001:db8:0:1::/64"}, 1));
  const std::size_t one = measure.bytes();  // one client with one state
  PendingLogins pending(40 * one);

  std::vector<std::string> users;
  for (int u = 0; u < 10; ++u) {
    users.push_back("2001:db8:0:" + std::to_string(u) + "::/64");
    ASSERT_TRUE(pending.insert(state(users.back(), 0), {users.back()}, 1));  // the oldest of all
  }
  for (int i = 0; i < 64; ++i) EXPECT_TRUE(pending.insert(state("flood", i), {"flood"}, 2 + i));
  std::vector<std::string> late;
  for (int f = 0; f < 20; ++f) {
    late.push_back("2001:db8:1:" + std::to_string(f) + "::/64");
    for (int i = 0; i < 3; ++i) (void)pending.insert(state(late.back(), i), {late.back()}, 100 + i);
  }
  EXPECT_LE(pending.bytes(), 40 * one);
  for (const std::string& user : users) {
    EXPECT_TRUE(pending.contains(state(user, 0))) << user;
  }
  // The flood gave up its oldest until it held no more than the others; each late client holds
  // its newest sign-in (at most two more than anyone else).
  EXPECT_LE(pending.pending_for("flood"), 2u);
  EXPECT_TRUE(pending.contains(state("flood", 63))) << "a flood loses its oldest first";
  for (const std::string& client : late) {
    EXPECT_TRUE(pending.contains(state(client, 2))) << "a client's newest stays: " << client;
    EXPECT_LE(pending.pending_for(client), 2u) << client;
  }

  // Once every client holds one, a newcomer is refused; nobody loses theirs.
  PendingLogins tight(3 * one);
  for (int u = 0; u < 5; ++u) EXPECT_EQ(tight.insert(state(users[u], 0), {users[u]}, 1 + u), u < 3);
  for (int u = 0; u < 5; ++u) EXPECT_EQ(tight.contains(state(users[u], 0)), u < 3) << u;
  // A client holding two more than the newcomer gives one up, its oldest.
  PendingLogins two(3 * one);
  ASSERT_TRUE(two.insert("a0", {"a"}, 1) && two.insert("a1", {"a"}, 2) &&
              two.insert("b0", {"b"}, 3));
  EXPECT_TRUE(two.insert("c0", {"c"}, 4));
  EXPECT_FALSE(two.contains("a0"));
  EXPECT_TRUE(two.contains("a1") && two.contains("b0"));
}

// A /48 is one site: however many of its /64s begin sign-ins, it holds no more than its bound,
// and a sign-in begun in another network of the same /32 stays.
TEST(PendingLoginsBound, EachNetworkHoldsFourTimesWhatOneALevelNarrowerMay) {
  PendingLogins pending;
  ASSERT_TRUE(pending.insert("elsewhere", v6_client(2, 0), 1));
  for (int i = 0; i < 5'000; ++i) {
    (void)pending.insert("flood" + std::to_string(i), v6_client(1, i), 2 + i / 1000);
  }
  constexpr std::size_t per56 = PendingLogins::kPerClient * PendingLogins::kPerWiderNetwork;
  EXPECT_EQ(pending.pending_for("2001:db8:1::/48"), per56 * PendingLogins::kPerWiderNetwork);
  EXPECT_EQ(pending.size(), per56 * PendingLogins::kPerWiderNetwork + 1);
  EXPECT_TRUE(pending.contains("elsewhere"));
  EXPECT_TRUE(pending.contains("flood0")) << "a newcomer takes no other client's only sign-in";
  EXPECT_FALSE(pending.contains("flood4999"));

  // Within the /48, a /56 holds at most its own bound.
  for (int i = 0; i < 1000; ++i) {
    (void)pending.insert("near" + std::to_string(i), v6_client(3, i), 100);
  }
  EXPECT_EQ(pending.pending_for("2001:db8:3:0::/56"), per56);
  // And an IPv4 /24 as many as an IPv6 /56; its clients, four states each, give up their own.
  for (int i = 0; i < 1000; ++i) {
    EXPECT_TRUE(pending.insert("v4-" + std::to_string(i), v4_client(198, 51, 100, i % 250), 100));
  }
  EXPECT_EQ(pending.pending_for("198.51.100.0/24"), per56);
  EXPECT_TRUE(pending.contains("v4-999"));
}

// A client's one pending sign-in stays however a crowd begins others: from addresses all over
// the victim's own /48 (its /56 too), or from tens of thousands of IPv4 /24s filling the map.
TEST(PendingLoginsBound, ACrowdTakesNoSignInOfAnotherClient) {
  PendingLogins pending;
  ASSERT_TRUE(pending.insert("victim", v6_client(1, 7), 1));
  for (int i = 0; i < 5'000; ++i) {
    if (i != 7) (void)pending.insert("near" + std::to_string(i), v6_client(1, i), 2);
  }
  EXPECT_TRUE(pending.contains("victim"));

  const std::size_t one = pending.bytes() / pending.size();
  PendingLogins filled(1'000 * one);
  ASSERT_TRUE(filled.insert("victim", v4_client(198, 51, 100, 7), 3));
  int refused = 0;
  for (int i = 0; i < 3'000; ++i) {
    refused += !filled.insert("far" + std::to_string(i), v4_client(10, i >> 8, i & 255, 1), 4);
  }
  EXPECT_GT(refused, 0) << "the crowd filled the map";
  EXPECT_LE(filled.bytes(), 1'000 * one);
  EXPECT_TRUE(filled.contains("victim"));
}

// A full map takes room from the network holding the most, down to a client holding more than the
// newcomer; a flood spread over many /48s of one /32, one state each, is refused further room
// rather than take the sign-in of a client of another network.
TEST(PendingLoginsBound, AFloodOfOneStateClientsIsRefusedRoom) {
  PendingLogins measure;
  ASSERT_TRUE(measure.insert("one", v6_client(0, 0), 1));
  const std::size_t one = measure.bytes();
  PendingLogins pending(40 * one);
  std::vector<std::string> users;
  for (int u = 0; u < 10; ++u) {
    users.push_back("user" + std::to_string(u));
    ASSERT_TRUE(pending.insert(users.back(), v4_client(198, 51, u, 7), 1));  // the oldest of all
  }
  int refused = 0;
  for (int f = 0; f < 200; ++f)
    refused += !pending.insert("flood" + std::to_string(f), v6_client(f, 0), 2 + f);
  EXPECT_LE(pending.bytes(), 40 * one);
  for (const std::string& user : users) EXPECT_TRUE(pending.contains(user)) << user;
  EXPECT_GT(refused, 0);
  EXPECT_LT(pending.pending_for("2001:db8::/32"), 200u);
  // A client that holds many gives them up, oldest first, to newcomers elsewhere.
  PendingLogins heavy(20 * one);
  for (int i = 0; i < 64; ++i) {
    ASSERT_TRUE(heavy.insert("office" + std::to_string(i), v6_client(1, 1), i));
  }
  const std::size_t office = heavy.pending_for("2001:db8:1:1::/64");
  ASSERT_LT(office, 64u) << "the office filled the map, and paid for more with its own";
  for (int u = 0; u < 20; ++u) {
    EXPECT_TRUE(heavy.insert("user-" + std::to_string(u), v4_client(198, 51, u, 7), 100)) << u;
  }
  EXPECT_LT(heavy.pending_for("2001:db8:1:1::/64"), office);
  EXPECT_TRUE(heavy.contains("office63"));
  EXPECT_LE(heavy.bytes(), 20 * one);
}

TEST_F(AppLogin, PollHandsTheApprovalOutOnce) {
  records::BeginLogin begun = begin_app_login(*state_).value();
  EXPECT_EQ(poll_app_login(*state_, "wbo-z-wozb-eykff"), std::nullopt);
  EXPECT_EQ(poll_app_login(*state_, begun.state), std::nullopt);
  EXPECT_TRUE(app_login_pending(*state_, begun.state));

  approve_app_login(*state_, begun.state, "first", ada_);
  records::UserProfile grace{8, "grace@x.org", "Grace", "google", "https://img/g.png"};
  approve_app_login(*state_, begun.state, "second", grace);
  EXPECT_EQ(poll_app_login(*state_, begun.state), (records::PollLogin{"second", grace}));
  EXPECT_EQ(poll_app_login(*state_, begun.state), std::nullopt);
  EXPECT_FALSE(app_login_pending(*state_, begun.state));
}

TEST_F(AppLogin, ApprovingAnUnknownStateChangesNothing) {
  records::BeginLogin begun = begin_app_login(*state_).value();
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
