// At most 10 attempts per key within 900 seconds, with the prune above 4096 keys.
#include "auth/core/attempt_limiter.h"

#include <gtest/gtest.h>

namespace quarn::auth {
namespace {

constexpr int64_t kStart = 1'700'000'000;

class AttemptLimiter : public ::testing::Test {
 protected:
  void at(int64_t unix_seconds) { clock_.set_millis(unix_seconds * 1000); }
  std::size_t keys() {
    return state_->attempts.with([](AttemptLog& m) { return m.size(); });
  }
  std::vector<int64_t> times(const std::string& key) {
    return state_->attempts.with([&](AttemptLog& m) {
      const std::vector<int64_t>* t = m.times(key);
      return t ? *t : std::vector<int64_t>();
    });
  }

  FixedClock clock_{kStart * 1000};
  std::shared_ptr<AuthState> state_ = AuthState::create(ServiceConfig{}, nullptr, clock_);
};

TEST_F(AttemptLimiter, AllowsTenOfTwelveCallsAndRecordsOnlyTheAllowed) {
  int allowed = 0;
  for (int i = 0; i < 12; ++i) allowed += allow_attempt(*state_, "203.0.113.7");
  EXPECT_EQ(allowed, 10);
  EXPECT_EQ(times("203.0.113.7").size(), 10u);
  // Keys are counted apart, the empty one included.
  EXPECT_TRUE(allow_attempt(*state_, "203.0.113.8"));
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(allow_attempt(*state_, ""));
  EXPECT_FALSE(allow_attempt(*state_, ""));
}

TEST_F(AttemptLimiter, CountsAnAttemptFor899SecondsButNot900) {
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(allow_attempt(*state_, "k"));
  at(kStart + 899);
  EXPECT_FALSE(allow_attempt(*state_, "k"));
  at(kStart + 900);
  EXPECT_TRUE(allow_attempt(*state_, "k"));
  EXPECT_EQ(times("k"), std::vector<int64_t>{kStart + 900});
}

TEST_F(AttemptLimiter, FreesOnePlaceWhenTheOldestAttemptLeavesTheWindow) {
  for (int i = 0; i < 10; ++i) {
    at(kStart + i * 10);
    ASSERT_TRUE(allow_attempt(*state_, "k"));
  }
  at(kStart + 905);
  EXPECT_TRUE(allow_attempt(*state_, "k"));   // the attempt at kStart has gone
  EXPECT_FALSE(allow_attempt(*state_, "k"));  // the one at kStart + 10 still counts
}

TEST_F(AttemptLimiter, KeepsTimesFromAClockThatWentBack) {
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(allow_attempt(*state_, "k"));
  at(kStart - 3600);
  EXPECT_FALSE(allow_attempt(*state_, "k"));
}

TEST_F(AttemptLimiter, PrunesIdleKeysOnlyAbove4096Keys) {
  for (int i = 0; i < 4095; ++i) ASSERT_TRUE(allow_attempt(*state_, "old" + std::to_string(i)));
  at(kStart + 100);
  ASSERT_TRUE(allow_attempt(*state_, "mixed"));
  at(kStart + 950);
  ASSERT_TRUE(allow_attempt(*state_, "mixed"));
  ASSERT_EQ(keys(), 4096u);

  at(kStart + 1050);
  ASSERT_TRUE(allow_attempt(*state_, "new1"));  // finds 4096 keys: nothing is pruned
  EXPECT_EQ(keys(), 4097u);
  ASSERT_TRUE(allow_attempt(*state_, "new2"));  // finds 4097: keys without a recent attempt go
  EXPECT_EQ(keys(), 3u);
  // A kept key keeps its whole list, the attempt that no longer counts included.
  EXPECT_EQ(times("mixed"), (std::vector<int64_t>{kStart + 100, kStart + 950}));
  EXPECT_EQ(times("new1"), std::vector<int64_t>{kStart + 1050});
}

TEST(PruneAttempts, RemovesKeysWithoutAnAttemptInTheLast900Seconds) {
  AttemptLog m;
  m.set("gone", {50, 100});
  m.set("empty", {});
  m.set("edge", {1000 - 899});
  m.set("kept", {0, 1000 - 100});
  // The newest time decides, wherever it stands in the list (a clock that went back).
  m.set("late first", {1000 - 10, 1000 - 950});
  m.set("gone later", {1000 - 900});
  prune_attempts(m, 1000);
  EXPECT_EQ(m.size(), 3u);
  EXPECT_NE(m.times("edge"), nullptr);
  EXPECT_NE(m.times("late first"), nullptr);
  ASSERT_NE(m.times("kept"), nullptr);
  EXPECT_EQ(*m.times("kept"), (std::vector<int64_t>{0, 900}));
}

}  // namespace
}  // namespace quarn::auth
