#include "common/cores.h"

#include <gtest/gtest.h>
#include <sched.h>

namespace quarn {
namespace {

// Threads are sized by the processors the process may use (a container's CPU set, taskset), not
// by every processor of the machine.
TEST(UsableCores, FollowTheAffinity) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  const unsigned allowed = static_cast<unsigned>(CPU_COUNT(&all));
  EXPECT_EQ(usable_cores(), allowed);

  int first = 0;
  while (!CPU_ISSET(first, &all)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  // This thread alone: the mask of the thread that asks is the one read.
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const unsigned restricted = usable_cores();
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(restricted, 1u);
}

}  // namespace
}  // namespace quarn
