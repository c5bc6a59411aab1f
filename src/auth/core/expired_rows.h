#pragma once
// Expired sessions and spent or expired e-mail link tokens are deleted when the service starts
// and then once an hour, as the privacy page promises, on a thread of their own: no request
// waits for them. "Now" is the state's clock.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

#include "auth/core/auth_state.h"

namespace quarn::auth {

struct SweptRows {
  uint64_t sessions = 0;
  uint64_t tokens = 0;
};

// Deletes in batches until none is left; a storage failure ends it and prints one line
// ("could not delete expired rows: {}"). What was deleted before stays deleted.
SweptRows sweep_expired_rows(AuthState& state, std::stop_token stop = {});

class ExpiredRowSweeper {
 public:
  static constexpr std::chrono::milliseconds kInterval = std::chrono::hours(1);

  // Sweeps at once, then every `interval`.
  explicit ExpiredRowSweeper(std::shared_ptr<AuthState> state,
                             std::chrono::milliseconds interval = kInterval);
  // Stops, also between the batches of a sweep in progress.
  ~ExpiredRowSweeper();
  ExpiredRowSweeper(const ExpiredRowSweeper&) = delete;
  ExpiredRowSweeper& operator=(const ExpiredRowSweeper&) = delete;

  // Until at least `count` sweeps have ended since the start.
  void wait_for_sweeps(uint64_t count);
  uint64_t sweeps() const;

 private:
  void run(std::stop_token stop);

  const std::shared_ptr<AuthState> state_;
  const std::chrono::milliseconds interval_;
  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  uint64_t sweeps_ = 0;
  std::jthread thread_;  // last: it starts once everything above is ready
};

}  // namespace quarn::auth
