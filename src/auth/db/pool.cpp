#include "auth/db/pool.h"

#include <algorithm>
#include <optional>

namespace quarn::db {

using Clock = std::chrono::steady_clock;

Lease::Lease(std::shared_ptr<Pool> pool, std::unique_ptr<Connection> c, Clock::time_point created)
    : pool_(std::move(pool)), connection_(std::move(c)), created_(created) {}

Lease::Lease(Lease&& other) noexcept
    : pool_(std::move(other.pool_)),
      connection_(std::move(other.connection_)),
      created_(other.created_) {}

Lease::~Lease() {
  if (connection_) pool_->give_back(std::move(connection_), created_);
}

std::shared_ptr<Pool> Pool::create(ConnectOptions options, PoolSettings settings) {
  return std::shared_ptr<Pool>(new Pool(std::move(options), settings));
}

Pool::~Pool() = default;

Result<Lease, Error> Pool::acquire() {
  const auto deadline = Clock::now() + settings_.acquire_timeout;
  std::unique_lock lock(mutex_);
  if (waiters_.empty()) {
    if (!idle_.empty()) {
      // The most recently used connection is the one most likely to be alive.
      std::optional<Idle> reuse = std::move(idle_.back());
      idle_.pop_back();
      lock.unlock();
      return use_slot(std::move(reuse), deadline);
    }
    if (open_ < settings_.max_connections) {
      ++open_;
      lock.unlock();
      return use_slot(std::nullopt, deadline);
    }
  }
  Waiter waiter;
  waiters_.push_back(&waiter);
  const bool served = waiter.woken.wait_until(
      lock, deadline, [&] { return waiter.handed.has_value() || waiter.may_open; });
  if (!served) {
    waiters_.erase(std::find(waiters_.begin(), waiters_.end(), &waiter));
    auto ms = settings_.acquire_timeout.count();
    return err(Error{Error::Kind::PoolTimedOut, 0,
                     "no connection became free within " + std::to_string(ms) + " ms"});
  }
  std::optional<Idle> reuse = std::move(waiter.handed);
  lock.unlock();
  return use_slot(std::move(reuse), deadline);
}

Result<Lease, Error> Pool::use_slot(std::optional<Idle> reuse, TimePoint deadline) {
  // This caller owns one slot of the pool: a connection that fails its check is replaced in the
  // same slot, and the slot is released if no connection can be opened.
  if (reuse) {
    const auto now = Clock::now();
    bool fresh = now - reuse->idle_since < settings_.idle_timeout &&
                 now - reuse->created < settings_.max_lifetime;
    if (fresh && reuse->connection->ping())
      return Lease(shared_from_this(), std::move(reuse->connection), reuse->created);
    reuse.reset();
  }
  auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  if (remaining.count() <= 0) {
    release_slot();
    return err(Error{Error::Kind::PoolTimedOut, 0, "timed out while opening a connection"});
  }
  auto opened = Connection::open(options_, remaining);
  if (!opened) {
    release_slot();
    return err(std::move(opened).error());
  }
  return Lease(shared_from_this(), std::move(*opened), Clock::now());
}

Result<QueryResult, Error> Pool::execute(std::string_view sql, std::span<const Param> params) {
  auto lease = acquire();
  if (!lease) return err(std::move(lease).error());
  return (*lease)->execute(sql, params);
}

void Pool::give_back(std::unique_ptr<Connection> c, TimePoint created) {
  if (!c->usable() || c->buffer_size() > kKeptBuffer) {
    c.reset();  // closed outside the lock
    release_slot();
    return;
  }
  std::lock_guard lock(mutex_);
  if (waiters_.empty()) {
    idle_.push_back(Idle{std::move(c), created, Clock::now()});
    return;
  }
  Waiter* next = waiters_.front();
  waiters_.pop_front();
  next->handed = Idle{std::move(c), created, Clock::now()};
  next->woken.notify_one();
}

void Pool::release_slot() {
  std::lock_guard lock(mutex_);
  if (waiters_.empty()) {
    --open_;
    return;
  }
  // The slot passes to the caller that has waited longest, which opens a connection in it.
  Waiter* next = waiters_.front();
  waiters_.pop_front();
  next->may_open = true;
  next->woken.notify_one();
}

PoolStats Pool::stats() const {
  std::lock_guard lock(mutex_);
  return PoolStats{open_, idle_.size(), waiters_.size()};
}

}  // namespace quarn::db
