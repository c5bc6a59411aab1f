// The sign-in attempt limiter, asked directly under a key of the run's own that no request of
// the service ever uses.
#include "auth/core/attempt_limiter.h"
#include "bin/acctprobe/check_groups.h"

namespace quarn::acctprobe {

int count_allowed_attempts(auth::AuthState& state, std::string_view key, int attempts) {
  int allowed = 0;
  for (int i = 0; i < attempts; ++i) {
    if (auth::allow_attempt(state, key)) ++allowed;
  }
  return allowed;
}

void rate_limiting_group(const SmokeRun& run) {
  group("rate limiting");
  const std::string key = "smoke-client-" + std::to_string(run.suffix);
  check(count_allowed_attempts(*run.state, key, 12) == 10,
        "attempt limiter allows 10 in the window, then blocks");
}

}  // namespace quarn::acctprobe
