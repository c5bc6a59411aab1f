#pragma once
// The HTTP/1.1 server the account service runs on. Each connection is a coroutine on the I/O
// threads; handlers run as ordinary blocking code on a worker pool. Only server.cpp sees the
// networking library.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "auth/server/http/body_budget.h"
#include "auth/server/http/connection_slots.h"
#include "auth/server/router.h"
#include "common/result.h"

namespace quarn::server {

// The threads the service runs on: I/O threads for the connections, a pool of workers for the
// handlers and the account core, small pools for the handlers of Work::bulk and Work::files
// routes, and two for the costly work handlers hand on (Response::later) and the parts of the
// answers they stream: the processor's (a stored report's page) and the database's (the lists of
// scans, the export). Every pool takes its work in turn by whom it is charged to (FairPool).
class Runtime {
 public:
  struct Options {
    unsigned io_threads = 0;      // 0: one per processor
    unsigned worker_threads = 0;  // 0: eight, at least two per I/O thread
    unsigned bulk_threads = 2;    // for Work::bulk routes; 0: one
    unsigned files_threads = 2;   // for Work::files routes; 0: one
    // For Response::later and the parts of streams charged to an account, by what they cost:
    // the processor (heavy) or the database; 0: one. Four each, so that one account (two at most)
    // leaves threads free for the next one's turn.
    unsigned heavy_threads = 4;
    unsigned database_threads = 4;
  };
  // Fails only when threads cannot be started.
  static Result<std::unique_ptr<Runtime>, std::string> create(Options options);
  static Result<std::unique_ptr<Runtime>, std::string> create() { return create(Options{}); }
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Stops every server on the runtime, waits for running handlers, joins all threads.
  // Open connections are dropped. Safe to call more than once.
  void shutdown();

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  explicit Runtime(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// A bound, listening TCP socket that no server accepts on yet; connections queue meanwhile.
class Listener {
 public:
  Listener(Listener&&) noexcept;
  Listener& operator=(Listener&&) noexcept;
  ~Listener();
  uint16_t port() const;

  struct Impl;
  explicit Listener(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> release();

 private:
  std::unique_ptr<Impl> impl_;
};

// `address` is an IPv4 or IPv6 literal; port 0 lets the system choose.
Result<Listener, std::string> bind_listener(Runtime& runtime, std::string_view address,
                                            uint16_t port);

struct ServeOptions {
  // Give handlers the connection's peer address (else Request::peer stays empty).
  bool peer_addresses = true;
  // The whole request head must arrive within this time, also on an idle kept-alive connection.
  std::chrono::milliseconds header_timeout{10'000};
  // A body must keep a minimum pace: after `body_grace`, each `body_window` must bring
  // `body_window_bytes` (or the rest of the body). A body that stalls or trickles gives its share
  // of the budget back within seconds; the connection is dropped. Nothing else limits a body's
  // time, so an honest slow line takes what its size needs.
  std::chrono::milliseconds body_grace{5'000};
  std::chrono::milliseconds body_window{5'000};
  std::size_t body_window_bytes = 64 * 1024;
  // An answer is dropped when the client takes no byte of it for this long (a slow reader that
  // keeps taking bytes gets the whole answer, however long it is).
  std::chrono::milliseconds write_timeout{60'000};
  // A request head above this size is refused: with 414 when its request line has not ended
  // within it, else with 431.
  std::size_t header_limit = 16 * 1024;
  // What the bodies of all requests of this server hold together, and each client of it; none:
  // a default budget of its own. A request whose body does not fit is answered 503.
  std::shared_ptr<http::BodyBudget> body_budget;
  // Open connections of one client (the router's client key); more are closed at once. All
  // connections together stay below the process's descriptor limit, with room for its files
  // and database connections.
  std::size_t connections_per_client = http::kDefaultConnectionsPerClient;
  // A client told to come back later (503 with Retry-After) that asks again sooner gets its next
  // such answer only when the time it was told is up, at most this long after it asks; zero:
  // at once.
  std::chrono::milliseconds longest_repeat_hold{5'000};
  // Called once, on the I/O thread, for the first request that carries X-Forwarded-For or
  // Forwarded (believed or not): what a program that is not told it stands behind a proxy may
  // want to say. True when the request's client came from the header (its proxy is believed),
  // so that clients behind the proxy are told apart.
  std::function<void(bool clients_told_apart)> on_forwarded;
};

// Raises the process's soft limit of open descriptors to its hard limit; false when it cannot.
bool raise_descriptor_limit();

// A server serve() started, to stop it without cutting the answers it is giving.
class Server {
 public:
  // Takes no more connections, and ends each connection once it has sent the answer it is
  // giving (saying so with "Connection: close"); a request whose head arrives meanwhile is still
  // answered. A repeat kept waiting for its client's time to come back is answered at once, as
  // it would be at that time. Returns at once; safe to call more than once.
  void stop_taking();
  // The requests whose head has arrived and whose answer has not been sent whole.
  std::size_t in_flight() const;

  struct State;
  explicit Server(std::shared_ptr<State> state);

 private:
  std::shared_ptr<State> state_;
};

// Starts accepting on the listener; returns at once. The server runs until the runtime shuts
// down (which cuts what is in flight); failures of single connections are dropped without output.
Server serve(Runtime& runtime, Listener listener, std::shared_ptr<const Router> router,
             ServeOptions options = {});

}  // namespace quarn::server
