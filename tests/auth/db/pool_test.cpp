// The pool against the real server: limit, time-out, order of waiters, broken connections.
#include "auth/db/pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "db/fresh_database.h"
#include "wait/eventually.h"

namespace quarn::db {
namespace {

using namespace std::chrono_literals;
using test::eventually;

class PoolTest : public ::testing::Test {
 protected:
  std::shared_ptr<Pool> make(PoolSettings settings = {}) {
    auto options = parse_database_url(db_.url());
    EXPECT_TRUE(options.ok());
    return Pool::create(*options, settings);
  }
  static uint64_t connection_id(Connection& c) {
    auto r = c.execute("SELECT CONNECTION_ID() AS id", {});
    EXPECT_TRUE(r.ok()) << r.error().text();
    return r.ok() ? r->rows[0].u64("id").value_or(0) : 0;
  }
  static uint64_t connection_id(Lease& lease) { return connection_id(*lease); }
  test::FreshDatabase db_;
};

// Callers waiting in threads of their own: each records its name once served ("timed out" when
// it is not) and keeps its connection until let go. Joined on the way out, also when an assertion
// ends the test early (each acquire gives up after its time-out), before what they write to goes.
class Waiters {
 public:
  explicit Waiters(Pool& pool) : pool_(pool) {}
  void add(Lane lane, std::string party, std::string name) {
    threads_.emplace_back([this, lane, party = std::move(party), name = std::move(name)] {
      auto lease = pool_.acquire(lane, party);
      std::lock_guard lock(m_);
      if (lease.ok()) kept_.emplace(name, std::move(*lease));
      served_.push_back(lease.ok() ? name : "timed out");
    });
  }
  std::size_t served_count() {
    std::lock_guard lock(m_);
    return served_.size();
  }
  void let_go(const std::string& name) {
    std::lock_guard lock(m_);
    kept_.erase(name);
  }
  // In the order they were served, once every one has been.
  std::vector<std::string> served() {
    for (auto& t : threads_) t.join();
    return served_;
  }

 private:
  Pool& pool_;
  std::mutex m_;
  std::vector<std::string> served_;
  std::map<std::string, Lease> kept_;
  std::vector<std::jthread> threads_;  // last: joined before the rest goes
};

TEST_F(PoolTest, ASixthLeaseTimesOutAfterFiveSecondsWhileFiveAreHeld) {
  auto pool = make(PoolSettings{.max_connections = 5});
  std::vector<Lease> held;
  for (int i = 0; i < 5; ++i) {
    auto lease = pool->acquire();
    ASSERT_TRUE(lease.ok()) << lease.error().text();
    held.push_back(std::move(*lease));
  }
  EXPECT_EQ(pool->stats().open, 5u);
  auto start = std::chrono::steady_clock::now();
  auto sixth = pool->acquire();
  auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(sixth.ok());
  EXPECT_EQ(sixth.error().kind, Error::Kind::PoolTimedOut);
  EXPECT_GE(waited, 4900ms);
  EXPECT_LT(waited, 6500ms);
  EXPECT_EQ(pool->stats().waiting, 0u);
  held.pop_back();
  EXPECT_TRUE(pool->acquire().ok());
}

TEST_F(PoolTest, WaitersAreServedInOrderOfArrival) {
  auto pool = make(PoolSettings{.max_connections = 2});
  std::vector<Lease> held;
  for (int i = 0; i < 2; ++i) {
    auto lease = pool->acquire();
    ASSERT_TRUE(lease.ok());
    held.push_back(std::move(*lease));
  }

  Waiters waiters(*pool);
  for (int i = 0; i < 4; ++i) {
    waiters.add(Lane::light, "", std::to_string(i));
    ASSERT_TRUE(
        eventually([&] { return pool->stats().waiting == static_cast<std::size_t>(i + 1); }));
  }
  // Each connection given back goes to the caller that has waited longest.
  held.pop_back();
  ASSERT_TRUE(eventually([&] { return waiters.served_count() == 1; }));
  held.pop_back();
  ASSERT_TRUE(eventually([&] { return waiters.served_count() == 2; }));
  waiters.let_go("0");
  ASSERT_TRUE(eventually([&] { return waiters.served_count() == 3; }));
  waiters.let_go("1");
  EXPECT_EQ(waiters.served(), (std::vector<std::string>{"0", "1", "2", "3"}));
}

// Waiting callers take turns by party: one account's crowd of waits keeps another account's one
// behind a single turn of the crowd, not behind all of it; a party's own callers keep their order.
TEST_F(PoolTest, WaitersTakeTurnsByParty) {
  struct Case {
    Lane lane;
    PoolSettings settings;
  };
  for (const Case& c :
       {Case{Lane::light, PoolSettings{.max_connections = 1}},
        Case{Lane::heavy, PoolSettings{.max_connections = 5, .heavy_connections = 1}},
        Case{Lane::rows, PoolSettings{.max_connections = 5, .rows_connections = 1}},
        Case{Lane::small_reports, PoolSettings{.max_connections = 5}}}) {
    SCOPED_TRACE(static_cast<int>(c.lane));
    auto pool = make(c.settings);
    auto first = pool->acquire(c.lane, "account 1");
    ASSERT_TRUE(first.ok());
    std::optional<Lease> held(std::move(*first));

    std::mutex m;
    std::vector<std::string> served;
    std::vector<std::jthread> waiters;
    const std::vector<std::string> callers{"A1", "A2", "A3", "B1"};
    for (std::size_t i = 0; i < callers.size(); ++i) {
      waiters.emplace_back([&, i] {
        const std::string party = callers[i][0] == 'A' ? "account 1" : "account 2";
        auto lease = pool->acquire(c.lane, party);
        std::lock_guard lock(m);
        served.push_back(lease.ok() ? callers[i] : "timed out");
        // Given back as the thread ends (after the lock), to the next in turn.
      });
      ASSERT_TRUE(eventually([&] { return pool->stats().waiting == i + 1; }));
    }
    held.reset();
    for (auto& t : waiters) t.join();
    EXPECT_EQ(served, (std::vector<std::string>{"A1", "B1", "A2", "A3"}));
  }
}

// Statements that move a stored report hold a few connections at most, and queue behind every
// light caller: a crowd of them never leaves a session lookup waiting, nor a list page's rows.
TEST_F(PoolTest, TheHeavyLaneKeepsRoomForTheLightOneAndQueuesBehindIt) {
  auto pool = make(PoolSettings{.max_connections = 3, .heavy_connections = 1});
  auto heavy = pool->acquire(Lane::heavy);
  ASSERT_TRUE(heavy.ok());
  std::optional<Lease> first_heavy(std::move(*heavy));

  Waiters waiters(*pool);
  // Two connections are free, but the heavy lane is full.
  waiters.add(Lane::heavy, "", "heavy");
  ASSERT_TRUE(eventually([&] { return pool->stats().waiting == 1; }));
  {
    // The rows lane has room of its own: a list page's statement goes at once.
    auto rows = pool->acquire(Lane::rows);
    EXPECT_TRUE(rows.ok());
  }
  EXPECT_EQ(pool->stats().waiting, 1u);
  auto light1 = pool->acquire(Lane::light);
  auto light2 = pool->acquire(Lane::light);
  ASSERT_TRUE(light1.ok() && light2.ok());
  std::optional<Lease> light(std::move(*light1));
  // A light caller that comes later, when none is free, is served first.
  waiters.add(Lane::light, "", "light");
  ASSERT_TRUE(eventually([&] { return pool->stats().waiting == 2; }));
  first_heavy.reset();
  ASSERT_TRUE(eventually([&] { return waiters.served_count() == 1; }));
  light.reset();
  ASSERT_TRUE(eventually([&] { return waiters.served_count() == 2; }));
  EXPECT_EQ(waiters.served(), (std::vector<std::string>{"light", "heavy"}));
}

// A small report has a connection of its own: with every large report's connection held and
// another large read waiting, it is read at once, and a second one waits for the first, not for
// the large ones; each lane keeps to its own, and the light lane still finds one.
TEST_F(PoolTest, SmallReportsHaveAConnectionOfTheirOwn) {
  auto pool = make(PoolSettings{.acquire_timeout = 3s});
  auto first = pool->acquire(Lane::heavy, "account 1");
  auto second = pool->acquire(Lane::heavy, "account 1");
  auto rows1 = pool->acquire(Lane::rows);
  auto rows2 = pool->acquire(Lane::rows);
  ASSERT_TRUE(first.ok() && second.ok() && rows1.ok() && rows2.ok());
  std::optional<Lease> large1(std::move(*first));
  std::optional<Lease> large2(std::move(*second));

  Waiters waiters(*pool);
  std::size_t queued = 0;
  auto wait_for = [&](Lane lane, const char* party, const char* name) {
    waiters.add(lane, party, name);
    ++queued;
    ASSERT_TRUE(eventually([&] { return pool->stats().waiting == queued; }));
  };
  wait_for(Lane::heavy, "account 1", "large");
  auto small = pool->acquire(Lane::small_reports, "account 2");
  ASSERT_TRUE(small.ok()) << small.error().text();
  std::optional<Lease> small_held(std::move(*small));
  EXPECT_TRUE(pool->acquire(Lane::light).ok());
  wait_for(Lane::small_reports, "account 3", "second small");
  large1.reset();
  ASSERT_TRUE(eventually([&] { return waiters.served_count() == 1; }));
  small_held.reset();
  EXPECT_EQ(waiters.served(), (std::vector<std::string>{"large", "second small"}));
}

TEST_F(PoolTest, AConnectionKilledOnTheServerIsReplaced) {
  auto pool = make();
  uint64_t first = 0;
  {
    auto lease = pool->acquire();
    ASSERT_TRUE(lease.ok());
    first = connection_id(*lease);
  }
  db_.exec("KILL " + std::to_string(first));
  auto lease = pool->acquire();
  ASSERT_TRUE(lease.ok()) << lease.error().text();
  uint64_t second = connection_id(*lease);
  EXPECT_NE(second, 0u);
  EXPECT_NE(second, first);
  EXPECT_EQ(pool->stats().open, 1u);
}

TEST_F(PoolTest, AConnectionLostDuringUseIsNotGivenOutAgain) {
  auto pool = make();
  {
    auto lease = pool->acquire();
    ASSERT_TRUE(lease.ok());
    db_.exec("KILL " + std::to_string(connection_id(*lease)));
    auto r = (*lease)->execute("SELECT 1 AS one", {});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, Error::Kind::Connection) << r.error().text();
    EXPECT_FALSE((*lease)->usable());
  }
  EXPECT_EQ(pool->stats().open, 0u);
  auto again = pool->execute("SELECT 1 AS one", {});
  ASSERT_TRUE(again.ok()) << again.error().text();
}

TEST_F(PoolTest, IdleConnectionsAreRetired) {
  auto pool = make(PoolSettings{.idle_timeout = 0s});
  uint64_t first = 0, second = 0;
  {
    auto lease = pool->acquire();
    first = connection_id(*lease);
  }
  {
    auto lease = pool->acquire();
    second = connection_id(*lease);
  }
  EXPECT_NE(first, second);
  EXPECT_EQ(pool->stats().open, 1u);
}

// A connection that carried a large row keeps a buffer of its size for as long as it lives: it is
// closed when it comes back, and the next caller gets a fresh one.
TEST_F(PoolTest, AConnectionThatCarriedALargeRowIsNotKept) {
  auto pool = make();
  uint64_t first = 0, second = 0;
  {
    auto lease = pool->acquire();
    ASSERT_TRUE(lease.ok());
    first = connection_id(*lease);
    auto small = (*lease)->execute("SELECT REPEAT('a', 100000) AS a", {});
    ASSERT_TRUE(small.ok()) << small.error().text();
    EXPECT_LE((*lease)->buffer_size(), kKeptBuffer);
  }
  EXPECT_EQ(pool->stats().idle, 1u) << "a connection of small rows stays";
  {
    auto lease = pool->acquire();
    ASSERT_TRUE(lease.ok());
    EXPECT_EQ(connection_id(*lease), first);
    auto large = (*lease)->execute("SELECT REPEAT('a', 4000000) AS a", {});
    ASSERT_TRUE(large.ok()) << large.error().text();
    EXPECT_GT((*lease)->buffer_size(), kKeptBuffer);
  }
  EXPECT_EQ(pool->stats().open, 0u);
  {
    auto lease = pool->acquire();
    ASSERT_TRUE(lease.ok());
    second = connection_id(*lease);
  }
  EXPECT_NE(first, second);
}

// Outside connections given back serve the next caller, a few at most and only while sound: one
// lost, killed on the server or grown past kKeptBuffer is replaced by a new one.
TEST_F(PoolTest, OutsideConnectionsGivenBackServeTheNext) {
  auto pool = make(PoolSettings{.kept_outside = 2});
  auto outside = [&] {
    auto c = pool->connect_outside();
    EXPECT_TRUE(c.ok()) << c.error().text();
    return c.ok() ? std::move(*c) : nullptr;
  };
  std::vector<std::unique_ptr<Connection>> three;
  std::vector<uint64_t> ids;
  for (int i = 0; i < 3; ++i) {
    three.push_back(outside());
    ASSERT_TRUE(three.back());
    ids.push_back(connection_id(*three.back()));
  }
  for (auto& c : three) pool->keep_outside(std::move(c));
  EXPECT_EQ(pool->stats().kept_outside, 2u) << "the third is closed";
  EXPECT_EQ(pool->stats().open, 0u) << "kept outside, they hold none of the pool's places";
  auto again = outside();
  ASSERT_TRUE(again);
  EXPECT_EQ(connection_id(*again), ids[1]) << "the last kept comes first";
  auto other = outside();
  ASSERT_TRUE(other);
  EXPECT_EQ(connection_id(*other), ids[0]);
  auto fresh = outside();
  ASSERT_TRUE(fresh);
  EXPECT_NE(connection_id(*fresh), ids[0]);
  EXPECT_NE(connection_id(*fresh), ids[1]);
  EXPECT_NE(connection_id(*fresh), ids[2]) << "the one closed is not given out";

  // Killed on the server while kept: the next caller gets a new one.
  const uint64_t killed = connection_id(*again);
  pool->keep_outside(std::move(again));
  db_.exec("KILL CONNECTION " + std::to_string(killed));
  auto replaced = outside();
  ASSERT_TRUE(replaced);
  EXPECT_NE(connection_id(*replaced), killed);
  EXPECT_EQ(pool->stats().kept_outside, 0u);

  // Grown past kKeptBuffer, or lost during use: closed, never kept.
  ASSERT_TRUE(other->execute("SELECT REPEAT('a', 4000000) AS a", {}).ok());
  pool->keep_outside(std::move(other));
  const uint64_t lost = connection_id(*fresh);
  db_.exec("KILL CONNECTION " + std::to_string(lost));
  EXPECT_FALSE(fresh->execute("SELECT 1 AS one", {}).ok());
  pool->keep_outside(std::move(fresh));
  EXPECT_EQ(pool->stats().kept_outside, 0u);
}

TEST_F(PoolTest, AFailedConnectGivesItsPlaceBack) {
  auto options = parse_database_url(db_.url());
  options->password = "wrong";
  auto pool = Pool::create(*options, PoolSettings{.max_connections = 1});
  for (int i = 0; i < 3; ++i) {
    auto lease = pool->acquire();
    ASSERT_FALSE(lease.ok());
    EXPECT_EQ(lease.error().code, 1045u) << lease.error().text();
  }
  EXPECT_EQ(pool->stats().open, 0u);
}

}  // namespace
}  // namespace quarn::db
