#include "auth/db/pool.h"

#include <algorithm>
#include <optional>

namespace quarn::db {

using Clock = std::chrono::steady_clock;

Lease::Lease(std::shared_ptr<Pool> pool, std::unique_ptr<Connection> c, Clock::time_point created,
             Lane lane)
    : pool_(std::move(pool)), connection_(std::move(c)), created_(created), lane_(lane) {}

Lease::Lease(Lease&& other) noexcept
    : pool_(std::move(other.pool_)),
      connection_(std::move(other.connection_)),
      created_(other.created_),
      lane_(other.lane_) {}

Lease::~Lease() {
  if (connection_) pool_->give_back(std::move(connection_), created_, lane_);
}

std::shared_ptr<Pool> Pool::create(ConnectOptions options, PoolSettings settings) {
  return std::shared_ptr<Pool>(new Pool(std::move(options), settings));
}

Pool::~Pool() = default;

Result<Lease, Error> Pool::acquire(Lane lane) {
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
    if (lane == Lane::heavy) ++heavy_;
    if (lane == Lane::rows) ++rows_;
    if (!idle_.empty()) {
      // The most recently used connection is the one most likely to be alive.
      std::optional<Idle> reuse = std::move(idle_.back());
      idle_.pop_back();
      lock.unlock();
      return use_slot(std::move(reuse), deadline, lane);
    }
    ++open_;
    lock.unlock();
    return use_slot(std::nullopt, deadline, lane);
  }
  Waiter waiter;
  waiter.lane = lane;
  waiters_.push_back(&waiter);
  if (lane == Lane::light) ++light_waiting_;
  const bool served = waiter.woken.wait_until(
      lock, deadline, [&] { return waiter.handed.has_value() || waiter.may_open; });
  if (!served) {
    waiters_.erase(std::find(waiters_.begin(), waiters_.end(), &waiter));
    if (lane == Lane::light) --light_waiting_;
    auto ms = settings_.acquire_timeout.count();
    return err(Error{Error::Kind::PoolTimedOut, 0,
                     "no connection became free within " + std::to_string(ms) + " ms"});
  }
  std::optional<Idle> reuse = std::move(waiter.handed);
  lock.unlock();
  return use_slot(std::move(reuse), deadline, lane);
}

Pool::Waiter* Pool::next_waiter() {
  auto it = waiters_.begin();
  if (light_waiting_ > 0) {
    while ((*it)->lane != Lane::light) ++it;
    --light_waiting_;
  } else {
    while (it != waiters_.end() && !has_room((*it)->lane)) ++it;
    if (it == waiters_.end()) return nullptr;
    if ((*it)->lane == Lane::heavy) ++heavy_;
    if ((*it)->lane == Lane::rows) ++rows_;
  }
  Waiter* next = *it;
  waiters_.erase(it);
  return next;
}

Result<Lease, Error> Pool::use_slot(std::optional<Idle> reuse, TimePoint deadline, Lane lane) {
  // This caller owns one slot of the pool: a connection that fails its check is replaced in the
  // same slot, and the slot is released if no connection can be opened.
  if (reuse) {
    const auto now = Clock::now();
    bool fresh = now - reuse->idle_since < settings_.idle_timeout &&
                 now - reuse->created < settings_.max_lifetime;
    if (fresh && reuse->connection->ping())
      return Lease(shared_from_this(), std::move(reuse->connection), reuse->created, lane);
    reuse.reset();
  }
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
  return Lease(shared_from_this(), std::move(*opened), Clock::now(), lane);
}

Result<QueryResult, Error> Pool::execute(std::string_view sql, std::span<const Param> params,
                                         Lane lane) {
  auto lease = acquire(lane);
  if (!lease) return err(std::move(lease).error());
  return (*lease)->execute(sql, params);
}

void Pool::give_back(std::unique_ptr<Connection> c, TimePoint created, Lane lane) {
  if (!c->usable() || c->buffer_size() > kKeptBuffer) {
    c.reset();  // closed outside the lock
    release_slot(lane);
    return;
  }
  std::lock_guard lock(mutex_);
  if (lane == Lane::heavy) --heavy_;
  if (lane == Lane::rows) --rows_;
  Waiter* next = next_waiter();
  if (!next) {
    idle_.push_back(Idle{std::move(c), created, Clock::now()});
    return;
  }
  next->handed = Idle{std::move(c), created, Clock::now()};
  next->woken.notify_one();
}

void Pool::release_slot(Lane lane) {
  std::lock_guard lock(mutex_);
  if (lane == Lane::heavy) --heavy_;
  if (lane == Lane::rows) --rows_;
  Waiter* next = next_waiter();
  if (!next) {
    --open_;
    return;
  }
  // The slot passes to the caller next in line, which opens a connection in it.
  next->may_open = true;
  next->woken.notify_one();
}

Result<std::unique_ptr<Connection>, Error> Pool::connect_outside() const {
  return Connection::open(options_, settings_.acquire_timeout);
}

bool Pool::has_room(Lane lane) const {
  switch (lane) {
    case Lane::light:
      return true;
    case Lane::heavy:
      return heavy_ < settings_.heavy_connections;
    case Lane::rows:
      return rows_ < settings_.rows_connections;
  }
  return false;
}

PoolStats Pool::stats() const {
  std::lock_guard lock(mutex_);
  return PoolStats{open_, idle_.size(), waiters_.size()};
}

}  // namespace quarn::db
