#include "common/cores.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace quarn {

unsigned usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Fails on machines with more processors than a cpu_set_t holds; they get the system's count.
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace quarn
