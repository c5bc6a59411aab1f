/*
 * Applies the sliding window to the shared log, pruning idle keys only once it holds more than
 * 4096, so a small log skips that work.
 */
#include "auth/core/attempt_limiter.h"

namespace quarn::auth {
namespace {

constexpr int64_t kWindowSeconds = 900;
constexpr std::size_t kMaxAttempts = 10;
constexpr std::size_t kPruneAboveKeys = 4096;

}  // namespace

void prune_attempts(AttemptLog& attempts, int64_t now) { attempts.drop_idle(now - kWindowSeconds); }

bool allow_attempt(AuthState& state, std::string_view key) {
  const int64_t now = state.now();
  return state.attempts.with([&](AttemptLog& attempts) {
    if (attempts.size() > kPruneAboveKeys) prune_attempts(attempts, now);
    // At now = 1000 the cutoff is 100: an attempt at 100 no longer counts, one at 101 does.
    return attempts.record_within(key, now - kWindowSeconds, kMaxAttempts, now);
  });
}

}  // namespace quarn::auth
