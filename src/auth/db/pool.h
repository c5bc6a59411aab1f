#pragma once
// Our connection pool: at most `max_connections` open, waiting callers served in turn by party,
// an acquire time-out that includes opening a new connection, a ping before each hand-out, and
// idle or old connections retired when they are next looked at. A connection given back goes
// straight to the next caller in turn, and only that caller wakes: waking every waiter for each
// connection would cost more than the queries under load. A caller names the party it waits for
// (an account's statements name the account; a caller naming none is of one party with the
// others that name none). A party's callers are served in the order they came; across parties,
// the party whose last turn is longest ago goes next (a party new to the line joins the round at
// its end), so one account's crowd of waits never keeps another account's behind all of them. A
// connection whose buffers grew past kKeptBuffer (it carried a stored report) is closed when it
// comes back, so that no idle connection keeps megabytes.
// Statements whose cost grows with what an account stores take lanes of their own: those that
// move a whole stored report (megabytes, tens of milliseconds) the heavy lane, those that look up
// a report's size or move a report known to be small the small-reports lane, those that read or
// sum an account's rows for its list pages the rows lane. The small reports have a connection of
// their own beside the heavy lane's: a small report (a page of a small scan, a report's size
// looked up before it is read) waits for a small one at most, never for a crowd's large ones,
// each of which takes tens of milliseconds of the database and more of a busy service (nor can a
// crowd of small ones keep the large ones out). Each lane holds a few connections at most and
// together they leave one to the light lane, whose callers (a session lookup, a sign-in) are always
// served before theirs: those never queue behind reports or lists, nor find every connection held
// by them (a stall of the scans table holds those lanes' connections alone). Nor does a list page
// queue behind reports.
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "auth/db/connect_options.h"
#include "auth/db/connection.h"
#include "auth/db/error.h"
#include "common/result.h"

namespace quarn::db {

inline constexpr std::size_t kKeptBuffer = 1024 * 1024;

struct PoolSettings {
  std::size_t max_connections = 6;
  std::chrono::milliseconds acquire_timeout{5000};
  std::chrono::seconds idle_timeout{600};
  std::chrono::seconds max_lifetime{1800};
  // Connections each lane but the light one may hold at once (together, one less than all).
  std::size_t heavy_connections = 2;
  std::size_t rows_connections = 2;
  std::size_t small_reports_connections = 1;
  // Connections outside the pool kept for the next caller once their work is done.
  std::size_t kept_outside = 4;
};

enum class Lane { light, heavy, rows, small_reports };

// The party of an account's statements, whichever client they serve.
std::string account_party(uint64_t account);

struct PoolStats {
  std::size_t open = 0;          // connections open or being opened
  std::size_t idle = 0;          // open and free
  std::size_t waiting = 0;       // callers waiting for a connection
  std::size_t kept_outside = 0;  // outside connections kept for the next caller
};

class Pool;

// A connection borrowed from the pool; given back when the lease ends.
class Lease {
 public:
  Lease(Lease&& other) noexcept;
  Lease& operator=(Lease&&) = delete;
  ~Lease();
  Connection& operator*() const { return *connection_; }
  Connection* operator->() const { return connection_.get(); }

 private:
  friend class Pool;
  Lease(std::shared_ptr<Pool> pool, std::unique_ptr<Connection> c, Lane lane);
  std::shared_ptr<Pool> pool_;
  std::unique_ptr<Connection> connection_;
  Lane lane_;
};

class Pool : public std::enable_shared_from_this<Pool> {
 public:
  // Builds the pool without connecting.
  static std::shared_ptr<Pool> create(ConnectOptions options, PoolSettings settings = {});
  ~Pool();

  // Waits for a free connection (or opens one) for at most the acquire time-out, in turn among
  // `party`'s callers and across parties.
  Result<Lease, Error> acquire(Lane lane = Lane::light, std::string_view party = {});
  // Runs one prepared statement on a connection of its own, borrowed for that statement alone.
  Result<QueryResult, Error> execute(std::string_view sql, std::span<const Param> params,
                                     Lane lane = Lane::light, std::string_view party = {});
  Result<QueryResult, Error> execute(std::string_view sql, std::initializer_list<Param> params,
                                     Lane lane = Lane::light, std::string_view party = {}) {
    return execute(sql, std::span<const Param>(params.begin(), params.size()), lane, party);
  }

  // A connection of its own, outside the pool and counted by none of its places, for work that
  // holds one for long (an export's snapshot): one given back earlier when it still answers,
  // else one opened within the acquire time-out. Whoever calls it bounds how many there are.
  Result<std::unique_ptr<Connection>, Error> connect_outside();
  // Gives back a connection of connect_outside() whose work is done (no transaction open). A few
  // are kept, and checked when handed out again, as the pool's own are:
  // opening one costs a handshake and the preparing of its statements, round trips that each
  // wait for the database's turn when it is busy, before the work itself can begin.
  void keep_outside(std::unique_ptr<Connection> c);

  PoolStats stats() const;
  const PoolSettings& settings() const { return settings_; }

 private:
  friend class Lease;
  using TimePoint = std::chrono::steady_clock::time_point;
  struct Idle {
    std::unique_ptr<Connection> connection;
    TimePoint idle_since;
  };
  // Whether a connection coming back may be kept: neither lost nor holding large buffers.
  static bool fit_to_keep(const Connection& c);
  // Whether an idle connection may be handed out: neither idle too long nor too old, and it
  // answers a ping.
  bool still_good(Idle& idle) const;
  // One caller waiting for a connection: it receives a connection, or the right to open one.
  struct Waiter {
    Lane lane = Lane::light;
    std::string_view party;
    std::condition_variable woken;
    std::optional<Idle> handed;
    bool may_open = false;
  };
  Pool(ConnectOptions options, PoolSettings settings)
      : options_(std::move(options)), settings_(settings) {}
  void give_back(std::unique_ptr<Connection> c, Lane lane);
  void release_slot(Lane lane);
  // A party with callers waiting: where it stands in the round.
  struct Turns {
    uint64_t last_turn = 0;  // new to the line: the turn it came at
    uint64_t arrived = 0;    // the order parties came in
    std::size_t waiting = 0;
  };
  void leave_line(std::string_view party);
  // The waiter a connection or a slot goes to next, taken off the line (and counted on its lane):
  // the light lane's next in turn, else the small reports' next in turn when their lane has
  // room, else the next in turn of a lane with room; none.
  // Called with the lock held.
  Waiter* next_waiter();
  bool has_room(Lane lane) const;
  // Counts a connection as held by `lane`, or as given back.
  void hold(Lane lane) { ++held_[static_cast<std::size_t>(lane)]; }
  void let_go(Lane lane) { --held_[static_cast<std::size_t>(lane)]; }

  // With one slot of the pool owned: checks the connection handed over, or opens a new one.
  Result<Lease, Error> use_slot(std::optional<Idle> reuse, TimePoint deadline, Lane lane);

  const ConnectOptions options_;
  const PoolSettings settings_;
  mutable std::mutex mutex_;
  std::vector<Idle> idle_;
  std::vector<Idle> outside_;    // kept by keep_outside
  std::deque<Waiter*> waiters_;  // oldest first
  std::map<std::string, Turns, std::less<>> parties_;
  uint64_t turns_ = 0;
  uint64_t arrivals_ = 0;
  std::size_t open_ = 0;  // connections open or being opened, including those handed over
  std::array<std::size_t, 4> held_{};  // of those, the ones each lane holds
  std::size_t light_waiting_ = 0;
};

}  // namespace quarn::db
