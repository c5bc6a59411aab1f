// The account service's HTTP front with one route answering the fixed status JSON, for load
// tests: prints "listening on {port}" and serves until SIGINT or SIGTERM.
// Usage: quarn-http-bench [port] [io threads] [worker threads]
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "auth/server/server.h"

int main(int argc, char** argv) {
  using namespace quarn::http;
  using namespace quarn::server;
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  auto port = static_cast<uint16_t>(argc > 1 ? std::atoi(argv[1]) : 0);
  Runtime::Options options;
  if (argc > 2) options.io_threads = static_cast<unsigned>(std::atoi(argv[2]));
  if (argc > 3) options.worker_threads = static_cast<unsigned>(std::atoi(argv[3]));
  auto runtime = Runtime::create(options);
  if (!runtime) return 1;
  auto listener = bind_listener(*runtime.value(), "127.0.0.1", port);
  if (!listener) {
    std::fprintf(stderr, "bind: %s\n", listener.error().c_str());
    return 1;
  }
  auto router = std::make_shared<Router>();
  // Registered as the service registers its status route: it only formats what it holds.
  Work work = std::getenv("QUARN_BENCH_BLOCKING") ? Work::blocking : Work::quick;
  router->get(
      "/app/status", [](Request&) { return json_text(R"({"googleEnabled":false})"); }, work);
  std::printf("listening on %u\n", static_cast<unsigned>(listener->port()));
  std::fflush(stdout);
  serve(*runtime.value(), std::move(listener).value(), router);
  int signal = 0;
  sigwait(&stop, &signal);
  runtime.value()->shutdown();
  return 0;
}
