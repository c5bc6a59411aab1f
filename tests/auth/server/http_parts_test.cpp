// The framework-neutral parts of the server: what a raw head shows before it is parsed, the Date
// header's text, and the budget of request bodies.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "auth/server/http/body_budget.h"
#include "auth/server/http/come_back_times.h"
#include "auth/server/http/head_text.h"
#include "auth/server/http/response.h"

namespace quarn::http {
namespace {

TEST(HeadText, FoldedLinesAreFoundInTheHeadOnly) {
  const struct {
    const char* what;
    std::string received;
    bool folded;
  } cases[] = {
      {"plain head", "GET / HTTP/1.1\r\nHost: x\r\nA: b\r\n\r\n", false},
      {"space-led line", "GET / HTTP/1.1\r\nHost: x\r\nA: b\r\n c\r\n\r\n", true},
      {"tab-led line", "GET / HTTP/1.1\r\nA: b\r\n\tc\r\nHost: x\r\n\r\n", true},
      {"bare line feed, then a space", "GET / HTTP/1.1\nA: b\n c\n\n", true},
      {"not all arrived yet", "GET / HTTP/1.1\r\nA: b\r\n c", true},
      {"the break arrived, its next byte not yet", "GET / HTTP/1.1\r\nA: b\r\n", false},
      {"a body that begins with a space", "POST / HTTP/1.1\r\nA: b\r\n\r\n x=1\r\n y", false},
  };
  for (const auto& c : cases) EXPECT_EQ(has_folded_line(c.received), c.folded) << c.what;
}

TEST(HeadText, TheRequestLineEndsWithinTheLimitOrNot) {
  EXPECT_TRUE(request_line_ended("GET / HTTP/1.1\r\nHost: " + std::string(100, 'x'), 64));
  EXPECT_FALSE(request_line_ended("GET /" + std::string(100, 'a') + " HTTP/1.1\r\n", 64));
}

TEST(HttpDate, ImfFixdateInEnglishAndGmt) {
  EXPECT_EQ(http_date(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(http_date(0), "Thu, 01 Jan 1970 00:00:00 GMT");
  EXPECT_EQ(http_date(1709251199), "Thu, 29 Feb 2024 23:59:59 GMT");
}

using Take = BodyBudget::Take;

TEST(BodyBudget, TakesUpToItsLimitAndEachClientsShareAndHoldsGiveBackWhatTheyHeld) {
  BodyBudget budget(100, 60, 60);
  {
    BodyHold a(budget, "a");
    EXPECT_EQ(a.take(50), Take::taken);
    BodyHold a2(budget, "a");
    EXPECT_EQ(a2.take(11), Take::refused) << "would pass a's share";
    EXPECT_FALSE(a2.fits(11));
    EXPECT_EQ(a2.take(10), Take::taken);
    BodyHold b(budget, "b");
    EXPECT_TRUE(b.fits(40)) << "another client's share is untouched";
    EXPECT_EQ(b.take(41), Take::wait) << "would pass the limit: it waits for room";
    EXPECT_EQ(budget.held(), 60u);
    EXPECT_EQ(b.take(40), Take::taken);
    EXPECT_EQ(BodyHold(budget, "c").take(1), Take::wait) << "the whole budget is held, for now";
    b.give_back(30);
    EXPECT_EQ(budget.held(), 70u);
    EXPECT_EQ(budget.held_by("a"), 60u);
    EXPECT_EQ(budget.held_by("b"), 10u);
  }
  EXPECT_EQ(budget.held(), 0u) << "every hold ended";
  EXPECT_EQ(budget.held_by("a"), 0u);
  EXPECT_EQ(BodyHold(budget, "a").take(61), Take::refused);
}

// Three clients may hold their whole shares (30 of 32); once a fourth has a body in flight, each
// may hold only the crowded share (8), so the fourth's whole body waits for the room the others
// hold beyond it, and their next bytes are refused until they are back within it.
TEST(BodyBudget, AClientWithABodyInFlightSqueezesThoseHoldingMoreThanTheCrowdedShare) {
  BodyBudget budget(32, 10, 8);
  std::vector<std::unique_ptr<BodyHold>> holds;
  for (const char* client : {"a", "b", "c"}) {
    holds.push_back(std::make_unique<BodyHold>(budget, client));
    holds.back()->begin();
    ASSERT_EQ(holds.back()->take(10), Take::taken) << client;
  }
  BodyHold& a = *holds[0];
  BodyHold d(budget, "d");
  EXPECT_TRUE(d.fits(8)) << "what a, b and c hold beyond 8 makes room";
  EXPECT_FALSE(d.fits(9)) << "the crowded share is all d may hold";
  d.begin();
  EXPECT_EQ(d.take(2), Take::taken);
  EXPECT_EQ(d.take(6), Take::wait) << "the budget is full, but not with what d may not have";
  EXPECT_EQ(a.take(1), Take::refused) << "a holds more than the crowded share";
  a.release();
  EXPECT_EQ(d.take(6), Take::taken);
  BodyHold e(budget, "e");
  e.begin();
  EXPECT_EQ(d.take(1), Take::refused) << "past d's crowded share, with four bodies in flight";
  EXPECT_EQ(e.take(4), Take::taken) << "what is free is taken";
  EXPECT_EQ(e.take(4), Take::wait) << "b and c hold 2 each beyond the crowded share";
  BodyHold f(budget, "f");
  f.begin();
  EXPECT_EQ(f.take(9), Take::refused) << "more than f's crowded share";
  EXPECT_EQ(f.take(5), Take::wait) << "within its share: room comes back as bodies end";
  EXPECT_EQ(budget.held(), 32u);
}

// Room that comes back goes to the bodies waiting for their first bytes in turn: of the parties
// waiting, the one holding least, then the one that came first; a party whose bodies keep their
// room at the minimum pace, starting a new one whenever one ends, never goes ahead of another's
// waiting upload.
TEST(BodyBudget, BodiesTakeTheirFirstBytesInTurn) {
  BodyBudget budget(32, 10, 8);
  std::vector<std::unique_ptr<BodyHold>> holds;
  for (const char* party : {"a", "b", "c", "d"}) {
    holds.push_back(std::make_unique<BodyHold>(budget, party));
    holds.back()->begin();
    ASSERT_EQ(holds.back()->take(8), Take::taken) << party;
  }
  BodyHold e(budget, "e"), f(budget, "f"), a2(budget, "a");
  e.begin();
  f.begin();
  a2.begin();
  EXPECT_EQ(e.take(4), Take::wait);
  EXPECT_EQ(f.take(4), Take::wait);
  holds[0]->release();  // one of a's bodies ends; a begins another
  EXPECT_EQ(a2.take(4), Take::wait) << "e and f hold as little and came first";
  EXPECT_EQ(f.take(4), Take::wait) << "e came first";
  EXPECT_EQ(e.take(4), Take::taken);
  EXPECT_EQ(a2.take(1), Take::wait) << "f holds less than e, and came before a's new body";
  EXPECT_EQ(f.take(4), Take::taken);
  EXPECT_EQ(budget.held(), 32u);
  holds[1]->release();
  EXPECT_EQ(a2.take(4), Take::taken) << "nobody is waiting before it";
  EXPECT_EQ(e.take(4), Take::taken) << "bytes after a body's first are not held up";
  f.release();
  EXPECT_EQ(budget.held(), 28u);
}

// A body of declared length begins only when the room for all of it is free, and is then never
// kept waiting half-way: bodies arriving together that each took part of the budget would
// otherwise wait for each other's room until their clients gave up. A small body (a sign-in's
// form) is not kept behind an upload waiting for more room than is free; a larger one is.
TEST(BodyBudget, ABodyOfDeclaredLengthBeginsOnlyWhenAllOfItFits) {
  {
    BodyBudget budget(32, 10, 8);
    std::vector<std::unique_ptr<BodyHold>> holds;
    for (const char* party : {"a", "b", "c", "d", "e"}) {
      holds.push_back(std::make_unique<BodyHold>(budget, party));
      holds.back()->begin(8);
    }
    for (std::size_t i = 0; i < 4; ++i) ASSERT_EQ(holds[i]->take(1), Take::taken) << i;
    BodyHold& e = *holds[4];
    EXPECT_EQ(e.take(1), Take::wait) << "the room for the rest of e's body is not free";
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(holds[i]->take(7), Take::taken) << i;
    EXPECT_EQ(budget.held(), 32u);
    holds[0]->release();
    EXPECT_EQ(e.take(1), Take::taken);
    e.give_back(1);  // read short: the byte goes back to what is set aside for e
    EXPECT_EQ(e.take(8), Take::taken);
    EXPECT_EQ(budget.held(), 32u);
  }
  BodyBudget budget(1024, 320, 256);  // a small body: 4 bytes
  std::vector<std::unique_ptr<BodyHold>> holds;
  for (const char* party : {"a", "b", "c", "d"}) {
    holds.push_back(std::make_unique<BodyHold>(budget, party));
    holds.back()->begin(200);
    ASSERT_EQ(holds.back()->take(200), Take::taken) << party;
  }
  BodyHold upload(budget, "u"), form(budget, "f"), later(budget, "v");
  upload.begin(256);
  form.begin(4);
  later.begin(200);
  EXPECT_EQ(upload.take(1), Take::wait) << "224 free";
  EXPECT_EQ(form.take(4), Take::taken) << "kept behind the upload";
  EXPECT_EQ(later.take(1), Take::wait) << "the upload came first";
  holds[0]->release();
  EXPECT_EQ(later.take(1), Take::wait);
  EXPECT_EQ(upload.take(1), Take::taken);
}

// A client /64 of 2001:db8:{site}::/48 and its wider networks, as the server names them.
ComeBackTimes::Networks v6_client(int site, int subnet) {
  char net64[64], net56[64], net48[64];
  std::snprintf(net64, sizeof net64, "2001:db8:%x:%x::/64", site, subnet);
  std::snprintf(net56, sizeof net56, "2001:db8:%x:%x::/56", site, subnet & 0xff00);
  std::snprintf(net48, sizeof net48, "2001:db8:%x::/48", site);
  return {net64, net56, net48, "2001:db8::/32"};
}

// What a client was told to wait holds it and every address of the networks it lies in (a crowd
// taking a new /64 for each request comes from its /48); a later telling moves the time on, and a
// passed time is forgotten.
TEST(ComeBackTimes, ATimeHoldsTheClientAndItsNetworks) {
  using namespace std::chrono_literals;
  const ComeBackTimes::Clock::time_point t = ComeBackTimes::Clock::now();
  ComeBackTimes times(1024, 64);
  EXPECT_EQ(times.left(v6_client(1, 1), t), 0s);
  times.told(v6_client(1, 1), t, 5s);
  EXPECT_EQ(times.left(v6_client(1, 1), t + 1s), 4s);
  EXPECT_EQ(times.left(v6_client(1, 2), t + 1s), 4s) << "another /64 of the same networks";
  EXPECT_EQ(times.left(v6_client(1, 0x900), t + 1s), 4s) << "another /56 of the same /48";
  EXPECT_EQ(times.left({"198.51.100.7", "198.51.100.0/24"}, t + 1s), 0s) << "another network";
  times.told({"198.51.100.7", "198.51.100.0/24"}, t + 2s, 5s);
  EXPECT_EQ(times.left({"198.51.100.9", "198.51.100.0/24"}, t + 3s), 4s);
  EXPECT_EQ(times.left({"local"}, t + 3s), 0s);
  times.told(v6_client(1, 2), t + 3s, 5s);
  EXPECT_EQ(times.left(v6_client(1, 1), t + 4s), 4s) << "told again: the later time holds";
  EXPECT_EQ(times.left(v6_client(1, 1), t + 8s), 0s);
  EXPECT_EQ(times.size(), 0u) << "passed times are forgotten";
}

// What is remembered is bounded by clients and networks, never by how often they were told: a
// client told a hundred thousand times is one, a network remembers a bounded number of the
// clients and networks within it, and once all its room is taken a new key is not remembered
// while none remembered is forgotten before its time.
TEST(ComeBackTimes, RemembersClientsAndNetworksWithinBounds) {
  using namespace std::chrono_literals;
  const ComeBackTimes::Clock::time_point t = ComeBackTimes::Clock::now();
  ComeBackTimes times(2048, 64);
  for (int i = 0; i < 20'000; ++i) times.told(v6_client(1, 1), t, 5s);
  EXPECT_EQ(times.size(), 4u);
  // A crowd of every /64 of one /48: its /48 remembers no more than its share within it.
  for (int i = 0; i < 10'000; ++i) times.told(v6_client(2, i), t, 5s);
  const std::size_t per48 = ComeBackTimes::kKeysPerNetwork * ComeBackTimes::kPerWiderNetwork;
  EXPECT_LE(times.size(), 4u + 1 + per48) << "the first site's, the /48 and what it may hold";
  EXPECT_EQ(times.left(v6_client(2, 9'999), t + 1s), 4s) << "its /48 holds the rest";
  EXPECT_EQ(times.left(v6_client(1, 1), t + 1s), 4s) << "nobody forgotten";
  // Thousands of IPv4 networks fill the rest: the last are not remembered, nobody is forgotten.
  auto v4 = [](int i) -> ComeBackTimes::Networks {
    const std::string net = "10." + std::to_string(i / 256) + "." + std::to_string(i % 256);
    return {net + ".1", net + ".0/24"};
  };
  for (int i = 0; i < 4'000; ++i) times.told(v4(i), t + 1s, 5s);
  EXPECT_EQ(times.size(), 2048u);
  EXPECT_EQ(times.left(v4(3'999), t + 2s), 0s) << "not remembered";
  EXPECT_EQ(times.left(v4(0), t + 2s), 4s);
  EXPECT_EQ(times.left(v6_client(1, 1), t + 2s), 3s);
  EXPECT_EQ(times.left(v6_client(2, 5), t + 2s), 3s);
  // Once the times have passed, there is room again.
  EXPECT_EQ(times.left(v6_client(1, 1), t + 7s), 0s);
  EXPECT_EQ(times.size(), 0u);
  times.told(v4(3'999), t + 7s, 5s);
  EXPECT_EQ(times.left(v4(3'999), t + 8s), 4s);
}

// Repeats kept waiting are bounded for each client, each network (four times as many a level
// wider) and in all; a place comes back when its repeat goes.
TEST(ComeBackTimes, KeepsABoundedNumberOfRepeatsWaiting) {
  constexpr std::size_t kAll = 300;
  ComeBackTimes times(1024, kAll);
  std::vector<ComeBackTimes::Held> held;
  auto hold = [&](const ComeBackTimes::Networks& client) {
    std::optional<ComeBackTimes::Held> h = times.hold(client);
    if (h) held.push_back(std::move(*h));
    return h.has_value();
  };
  for (std::size_t i = 0; i < ComeBackTimes::kHeldPerClient; ++i)
    ASSERT_TRUE(hold(v6_client(1, 1)));
  EXPECT_FALSE(hold(v6_client(1, 1))) << "the client keeps its most";
  int within56 = 0;
  for (int i = 2; i < 250; ++i) within56 += hold(v6_client(1, i));
  EXPECT_EQ(std::size_t(within56) + ComeBackTimes::kHeldPerClient,
            ComeBackTimes::kHeldPerClient * ComeBackTimes::kPerWiderNetwork)
      << "a /56, four times as many";
  int others = 0;
  for (int i = 0; i < 200; ++i) others += hold({"10.0.0." + std::to_string(i)});
  EXPECT_EQ(held.size(), kAll) << "and no more in all";
  EXPECT_EQ(times.held(), kAll);
  EXPECT_GT(others, 0);
  held.pop_back();
  EXPECT_EQ(times.held(), kAll - 1);
  EXPECT_TRUE(hold({"10.0.1.1"})) << "a place comes back";
  held.clear();
  EXPECT_EQ(times.held(), 0u);
}

}  // namespace
}  // namespace quarn::http
