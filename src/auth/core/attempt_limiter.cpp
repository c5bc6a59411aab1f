#include "auth/core/attempt_limiter.h"

#include <algorithm>

namespace quarn::auth {
namespace {

constexpr int64_t kWindowSeconds = 900;
constexpr std::size_t kMaxAttempts = 10;
constexpr std::size_t kPruneAboveKeys = 4096;

bool counts(int64_t t, int64_t now) { return now - t < kWindowSeconds; }

}  // namespace

void prune_attempts(AttemptMap& attempts, int64_t now) {
  std::erase_if(attempts, [&](const auto& entry) {
    return std::none_of(entry.second.begin(), entry.second.end(),
                        [&](int64_t t) { return counts(t, now); });
  });
}

bool allow_attempt(AuthState& state, std::string_view key) {
  const int64_t now = state.now();
  return state.attempts.with([&](AttemptMap& attempts) {
    if (attempts.size() > kPruneAboveKeys) prune_attempts(attempts, now);
    auto it = attempts.find(key);
    if (it == attempts.end()) it = attempts.emplace(std::string(key), std::vector<int64_t>()).first;
    std::vector<int64_t>& times = it->second;
    // Times after now (a clock that went back) stay counted.
    std::erase_if(times, [&](int64_t t) { return !counts(t, now); });
    if (times.size() >= kMaxAttempts) return false;
    times.push_back(now);
    return true;
  });
}

}  // namespace quarn::auth
