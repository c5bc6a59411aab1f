/*
 * Checks that a hand-set clock floors its seconds and advances wall and monotonic time together,
 * that the system clock's two units agree, and that random hex strings are well formed and
 * distinct.
 */
#include <gtest/gtest.h>

#include <set>

#include "common/clock.h"
#include "common/random.h"

namespace quarn {
namespace {

TEST(FixedClock, SecondsFloorTowardsThePast) {
  FixedClock c(1999);
  EXPECT_EQ(c.now_unix_seconds(), 1);
  c.set_millis(-1);
  // Plain integer division would truncate -1 / 1000 to 0.
  EXPECT_EQ(c.now_unix_seconds(), -1);
  c.set_millis(-1000);
  EXPECT_EQ(c.now_unix_seconds(), -1);
  auto before = c.monotonic_now();
  c.advance(std::chrono::milliseconds(250));
  EXPECT_EQ(c.now_unix_millis(), -750);
  EXPECT_EQ(c.monotonic_now() - before, std::chrono::milliseconds(250));
}

TEST(SystemClock, AgreesWithItself) {
  const Clock& c = system_clock();
  int64_t s = c.now_unix_seconds();
  int64_t ms = c.now_unix_millis();
  EXPECT_GT(s, 1700000000);
  // Milliseconds are read after seconds, so a second may turn in between.
  EXPECT_LE(ms / 1000 - s, 1);
}

TEST(Random, HexIsLowerCaseAndDiffers) {
  std::set<std::string> seen;
  for (int i = 0; i < 8; ++i) {
    std::string h = random_hex(32);
    ASSERT_EQ(h.size(), 64u);
    EXPECT_EQ(h.find_first_not_of("0123456789abcdef"), std::string::npos);
    seen.insert(h);
  }
  EXPECT_EQ(seen.size(), 8u);
}

}  // namespace
}  // namespace quarn
