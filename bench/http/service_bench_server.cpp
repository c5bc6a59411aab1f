// The whole account service (every route, the real account core) against the database of
// QUARN_DATABASE_URL, for load tests. Makes one account (password "bench password") with a live
// session, prints "email {address}", "token {token}" and "listening on {base URL}", and serves
// until SIGINT or SIGTERM. Its public address is not a loopback one, so forwarding headers from
// loopback count: a load test can give each sign-in attempt a limiter key of its own.
// Usage: quarn-service-bench [port] [io threads] [worker threads]
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "auth/core/accounts.h"
#include "auth/core/auth_state.h"
#include "auth/core/credentials.h"
#include "auth/core/sessions.h"
#include "auth/db/schema.h"
#include "auth/server/build_router.h"
#include "auth/server/server.h"

int main(int argc, char** argv) {
  using namespace quarn;
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  const char* url = std::getenv("QUARN_DATABASE_URL");
  if (!url || !*url) {
    std::fprintf(stderr, "QUARN_DATABASE_URL is not set\n");
    return 2;
  }
  auto port = static_cast<uint16_t>(argc > 1 ? std::atoi(argv[1]) : 0);
  server::Runtime::Options options;
  if (argc > 2) options.io_threads = static_cast<unsigned>(std::atoi(argv[2]));
  if (argc > 3) options.worker_threads = static_cast<unsigned>(std::atoi(argv[3]));
  auto runtime = server::Runtime::create(options);
  if (!runtime) return 1;
  auto pool = db::connect_and_migrate(url);
  if (!pool) {
    std::fprintf(stderr, "connect + migrate: %s\n", pool.error().text().c_str());
    return 1;
  }
  auto listener = server::bind_listener(*runtime.value(), "127.0.0.1", port);
  if (!listener) {
    std::fprintf(stderr, "bind: %s\n", listener.error().c_str());
    return 1;
  }
  const std::string base = "http://127.0.0.1:" + std::to_string(listener->port());
  auto state = auth::AuthState::create(auth::ServiceConfig{"https://bench.invalid"},
                                       std::move(pool).value());

  const std::string email = "bench-" + auth::new_token().substr(0, 12) + "@bench.invalid";
  auto user = auth::register_user(*state, email, "bench password", "Bench");
  if (!user) return 1;
  auto token = auth::issue_session(*state, *user);
  if (!token) return 1;

  server::serve(*runtime.value(), std::move(listener).value(), server::build_router(state));
  std::printf("email %s\ntoken %s\nlistening on %s\n", email.c_str(), token->c_str(), base.c_str());
  std::fflush(stdout);
  int signal = 0;
  sigwait(&stop, &signal);
  runtime.value()->shutdown();
  return 0;
}
