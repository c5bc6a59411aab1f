// Times the account core's costly and hot paths against a real server:
//   quarn-auth-bench            (database from QUARN_DATABASE_URL)
// Password hashing should take tens of milliseconds; a session lookup well under one.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "auth/core/accounts.h"
#include "auth/core/credentials.h"
#include "auth/core/sessions.h"
#include "auth/db/schema.h"

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds throughout. The percentiles are samples that were really measured, not interpolated
// values.
struct Stats {
  double median, p90, p99, min, max;
};

// The warm-up calls run first and are not timed. `runs` must be at least 1, because the results
// are picked out of the sorted samples.
template <class F>
Stats measure(int warmup, int runs, F&& f) {
  for (int i = 0; i < warmup; ++i) f();
  std::vector<double> ms;
  ms.reserve(runs);
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    f();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  // The index is rounded down: with 20 runs, p99 gives 0.99 * 19 = 18.81, so sample 18, the second
  // largest.
  auto at = [&](double q) { return ms[static_cast<std::size_t>(q * (ms.size() - 1))]; };
  return {at(0.5), at(0.9), at(0.99), ms.front(), ms.back()};
}

void print(const char* what, int runs, const Stats& s) {
  std::printf("%-34s runs %5d  median %8.3f ms  p90 %8.3f  p99 %8.3f  min %8.3f  max %8.3f\n", what,
              runs, s.median, s.p90, s.p99, s.min, s.max);
}

}  // namespace

// Exits with 2 when the URL is missing and 1 when the setup fails; a wrong answer inside a timed
// call aborts, so no times are printed for work that failed.
int main() {
  using namespace quarn::auth;
  using namespace quarn::db;
  const char* url = std::getenv("QUARN_DATABASE_URL");
  if (!url || !*url) {
    std::fprintf(stderr, "QUARN_DATABASE_URL is not set\n");
    return 2;
  }
  auto pool = connect_and_migrate(url);
  if (!pool) {
    std::fprintf(stderr, "connect + migrate: %s\n", pool.error().text().c_str());
    return 1;
  }
  auto state = AuthState::create(ServiceConfig{"http://127.0.0.1:8465"}, *pool);

  std::string stored;
  // The last hash stays in `stored` for the verification below, so this line has to run first.
  print("hash_password", 20, measure(2, 20, [&] { stored = *hash_password("bench password"); }));
  print("verify_password", 20, measure(2, 20, [&] {
          if (!verify_password(stored, "bench password")) std::abort();
        }));

  // Part of a new token goes into the address, so that a user left by a run that stopped before
  // the final DELETE does not block registration.
  const std::string email = "bench-" + new_token().substr(0, 12) + "@bench.invalid";
  auto user = register_user(*state, email, "bench password", "Bench");
  if (!user) {
    std::fprintf(stderr, "register: %s\n", debug_string(user.error()).c_str());
    return 1;
  }
  auto token = issue_session(*state, *user);
  if (!token) return 1;
  const int runs = 5000;
  print("user_for_token (live session)", runs, measure(200, runs, [&] {
          if (!user_for_token(*state, *token)) std::abort();
        }));
  print("user_for_token (unknown token)", runs, measure(200, runs, [&] {
          if (user_for_token(*state, "no such token")) std::abort();
        }));
  // Warm-up included, this adds 520 sessions for the same user to the one issued above.
  print("issue_session", 500, measure(20, 500, [&] {
          if (!issue_session(*state, *user)) std::abort();
        }));

  (void)(*pool)->execute("DELETE FROM users WHERE id = ?", {user->id});
  return 0;
}
