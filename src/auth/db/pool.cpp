/*
 * Lends database connections to callers of several lanes, with a slot count that bounds how many
 * are open. acquire() claims a slot at once or parks its caller in a line; when a lease ends,
 * give_back() or release_slot() picks the next waiter and passes it the connection or the bare
 * slot, and use_slot() then checks or opens the connection. One mutex guards the counts, the line
 * and the idle lists, and it is let go before pings and openings, since those wait for the
 * database.
 */
#include "auth/db/pool.h"

#include <algorithm>
#include <numeric>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

namespace quarn::db {

using Clock = std::chrono::steady_clock;

Lease::Lease(std::shared_ptr<Pool> pool, std::unique_ptr<Connection> c, Lane lane)
    : pool_(std::move(pool)), connection_(std::move(c)), lane_(lane) {}

Lease::Lease(Lease&& other) noexcept
    : pool_(std::move(other.pool_)),
      connection_(std::move(other.connection_)),
      lane_(other.lane_) {}

Lease::~Lease() {
  // The lease's share of the pool keeps the pool alive until this is done. A lease that was moved
  // from has no connection and gives nothing back.
  if (connection_) pool_->give_back(std::move(connection_), lane_);
}

// The pool must be owned by a shared_ptr, because use_slot() calls shared_from_this() for each
// lease; the private constructor rules out make_shared.
std::shared_ptr<Pool> Pool::create(ConnectOptions options, PoolSettings settings) {
  return std::shared_ptr<Pool>(new Pool(std::move(options), settings));
}

Pool::~Pool() = default;

std::string account_party(uint64_t account) { return "account " + std::to_string(account); }

Result<Lease, Error> Pool::acquire(Lane lane, std::string_view party) {
  // Set before the lock is taken, so that waiting for the mutex, waiting in line and opening a
  // connection all draw on the same time.
  const auto deadline = Clock::now() + settings_.acquire_timeout;
  std::unique_lock lock(mutex_);
  // A light caller goes ahead of the other lanes' line; another waits its turn in the line, and
  // for room on its lane.
  const bool first = lane == Lane::light
                         ? light_waiting_ == 0
                         : light_waiting_ == 0 && has_room(lane) &&
                               std::none_of(waiters_.begin(), waiters_.end(),
                                            [lane](const Waiter* w) { return w->lane == lane; });
  if (first && (!idle_.empty() || open_ < settings_.max_connections)) {
    hold(lane);
    if (!idle_.empty()) {
      // The most recently used connection is the one most likely to be alive.
      std::optional<Idle> reuse = std::move(idle_.back());
      idle_.pop_back();
      lock.unlock();
      return use_slot(std::move(reuse), deadline, lane);
    }
    // The slot is claimed before the connection exists: with 5 of 6 open this makes 6, and a
    // caller arriving during the opening waits instead of opening a seventh.
    ++open_;
    lock.unlock();
    return use_slot(std::nullopt, deadline, lane);
  }
  // The waiter lives on this stack frame and the line holds a pointer to it, so it must be off the
  // line before acquire() returns: next_waiter() removes a served one, the time-out branch an
  // unserved one.
  Waiter waiter;
  waiter.lane = lane;
  waiter.party = party;
  waiters_.push_back(&waiter);
  if (lane == Lane::light) ++light_waiting_;
  auto turns = parties_.find(party);
  if (turns == parties_.end()) {
    turns = parties_.emplace(party, Turns{.last_turn = turns_, .arrived = ++arrivals_}).first;
  }
  ++turns->second.waiting;
  // The condition is checked once more at the deadline, so a connection handed over at the last
  // moment is taken rather than lost.
  const bool served = waiter.woken.wait_until(
      lock, deadline, [&] { return waiter.handed.has_value() || waiter.may_open; });
  if (!served) {
    waiters_.erase(std::find(waiters_.begin(), waiters_.end(), &waiter));
    if (lane == Lane::light) --light_waiting_;
    leave_line(party);
    auto ms = settings_.acquire_timeout.count();
    return err(Error{Error::Kind::PoolTimedOut, 0,
                     "no connection became free within " + std::to_string(ms) + " ms"});
  }
  std::optional<Idle> reuse = std::move(waiter.handed);
  lock.unlock();
  return use_slot(std::move(reuse), deadline, lane);
}

// Needs the lock held and a party that is in the map. The entry goes with the party's last waiter,
// so a party that comes back later joins the round as a new one.
void Pool::leave_line(std::string_view party) {
  auto turns = parties_.find(party);
  if (--turns->second.waiting == 0) parties_.erase(turns);
}

Pool::Waiter* Pool::next_waiter() {
  // Of the callers that may be served (the light lane's, else those of lanes with room), the
  // longest waiting of the party whose last turn is longest ago, a small report's before others.
  const bool light_only = light_waiting_ > 0;
  auto next = waiters_.end();
  std::tuple<bool, uint64_t, uint64_t> next_rank;
  for (auto it = waiters_.begin(); it != waiters_.end(); ++it) {
    const Lane lane = (*it)->lane;
    if (light_only ? lane != Lane::light : !has_room(lane)) continue;
    const Turns& turns = parties_.find((*it)->party)->second;
    // Tuples compare from the left and false sorts before true, so small reports lead. With last
    // turns 5 and 7 the party at 5 goes first; at 7 and 7 the one that arrived earlier does. The
    // strict comparison below keeps the older of two equal waiters.
    const std::tuple rank(lane != Lane::small_reports, turns.last_turn, turns.arrived);
    if (next == waiters_.end() || rank < next_rank) {
      next = it;
      next_rank = rank;
    }
  }
  if (next == waiters_.end()) return nullptr;
  Waiter* waiter = *next;
  waiters_.erase(next);
  if (waiter->lane == Lane::light) --light_waiting_;
  hold(waiter->lane);
  // Stamped before leave_line(), which may erase the entry.
  parties_.find(waiter->party)->second.last_turn = ++turns_;
  leave_line(waiter->party);
  return waiter;
}

Result<Lease, Error> Pool::use_slot(std::optional<Idle> reuse, TimePoint deadline, Lane lane) {
  // This caller owns one slot of the pool: a connection that fails its check is replaced in the
  // same slot, and the slot is released if no connection can be opened.
  if (reuse) {
    if (still_good(*reuse)) return Lease(shared_from_this(), std::move(reuse->connection), lane);
    reuse.reset();
  }
  // After 1200 ms in line, 3800 of 5000 are left for opening. The cast truncates, so less than a
  // whole millisecond counts as none.
  auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  if (remaining.count() <= 0) {
    release_slot(lane);
    return err(Error{Error::Kind::PoolTimedOut, 0, "timed out while opening a connection"});
  }
  auto opened = Connection::open(options_, remaining);
  if (!opened) {
    release_slot(lane);
    return err(std::move(opened).error());
  }
  return Lease(shared_from_this(), std::move(*opened), lane);
}

Result<QueryResult, Error> Pool::execute(std::string_view sql, std::span<const Param> params,
                                         Lane lane, std::string_view party) {
  auto lease = acquire(lane, party);
  if (!lease) return err(std::move(lease).error());
  return (*lease)->execute(sql, params);
}

bool Pool::fit_to_keep(const Connection& c) { return c.usable() && c.buffer_size() <= kKeptBuffer; }

bool Pool::still_good(Idle& idle) const {
  const auto now = Clock::now();
  return now - idle.idle_since < settings_.idle_timeout &&
         now - idle.connection->opened() < settings_.max_lifetime && idle.connection->ping();
}

void Pool::give_back(std::unique_ptr<Connection> c, Lane lane) {
  if (!fit_to_keep(*c)) {
    c.reset();  // closed outside the lock
    release_slot(lane);
    return;
  }
  std::lock_guard lock(mutex_);
  // Let go first, since has_room() counts what is held: with 2 of 2 rows connections out, a
  // waiting rows caller has room only once this one is subtracted.
  let_go(lane);
  Waiter* next = next_waiter();
  if (!next) {
    idle_.push_back(Idle{std::move(c), Clock::now()});
    return;
  }
  next->handed = Idle{std::move(c), Clock::now()};
  // Notified under the lock: once the waiter can run it may return, and its condition variable
  // goes with its stack frame.
  next->woken.notify_one();
}

void Pool::release_slot(Lane lane) {
  std::lock_guard lock(mutex_);
  let_go(lane);
  Waiter* next = next_waiter();
  if (!next) {
    --open_;
    return;
  }
  // The slot passes to the caller next in line, which opens a connection in it.
  next->may_open = true;
  next->woken.notify_one();
}

Result<std::unique_ptr<Connection>, Error> Pool::connect_outside() {
  // Each pass removes one kept connection, so the loop ends; one that fails its check is closed at
  // the end of its pass, outside the lock.
  for (;;) {
    std::optional<Idle> kept;
    {
      std::lock_guard lock(mutex_);
      if (outside_.empty()) break;
      // The most recently kept: the one most likely to be alive.
      kept = std::move(outside_.back());
      outside_.pop_back();
    }
    if (still_good(*kept)) return std::move(kept->connection);
  }
  return Connection::open(options_, settings_.acquire_timeout);
}

void Pool::keep_outside(std::unique_ptr<Connection> c) {
  if (!c || !fit_to_keep(*c)) return;
  std::unique_ptr<Connection> closed;  // closed once the lock is let go: it says goodbye first
  std::lock_guard lock(mutex_);
  if (outside_.size() >= settings_.kept_outside) {
    closed = std::move(c);
    return;
  }
  outside_.push_back(Idle{std::move(c), Clock::now()});
}

bool Pool::has_room(Lane lane) const {
  if (lane == Lane::light) return true;
  // With 6 connections the other lanes share 5, leaving one to the light lane; with a single
  // connection they may take it, or they could never run.
  const std::size_t others = settings_.max_connections > 1 ? settings_.max_connections - 1 : 1;
  const std::size_t light = held_[static_cast<std::size_t>(Lane::light)];
  const std::size_t held_by_others = std::reduce(held_.begin(), held_.end()) - light;
  if (held_by_others >= others) return false;
  const std::size_t small = held_[static_cast<std::size_t>(Lane::small_reports)];
  switch (lane) {
    case Lane::heavy:
      return held_[static_cast<std::size_t>(Lane::heavy)] < settings_.heavy_connections;
    case Lane::rows:
      return held_[static_cast<std::size_t>(lane)] < settings_.rows_connections;
    case Lane::small_reports:
      return small < settings_.small_reports_connections;
    case Lane::light:
      break;
  }
  return true;
}

PoolStats Pool::stats() const {
  std::lock_guard lock(mutex_);
  return PoolStats{open_, idle_.size(), waiters_.size(), outside_.size()};
}

}  // namespace quarn::db
