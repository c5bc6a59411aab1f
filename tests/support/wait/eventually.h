// Waiting in tests for something another thread or process brings about, where no signal of its
// own can be waited on (a server's counters, a file another process writes).
#pragma once

#include <chrono>
#include <thread>

namespace quarn::test {

// Whether `condition` came to hold within `limit`, asked every millisecond or so (`every`: for a
// condition that costs more to ask, such as reading a file). The limit only bounds a failing
// test; a passing one returns as soon as the condition holds.
template <class F>
bool eventually(F condition, std::chrono::milliseconds limit = std::chrono::seconds(10),
                std::chrono::milliseconds every = std::chrono::milliseconds(1)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(every);
  }
  return true;
}

}  // namespace quarn::test
