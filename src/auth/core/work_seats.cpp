/*
 * Bounds how much work runs at once, in total and per client, network, session and account. A
 * claim checks and counts under one mutex and yields a Seat that remembers its keys; resetting the
 * seat passes the same keys to release, which takes the counts back. An account learned only later
 * is added to the seat by claim_account.
 */
#include "auth/core/work_seats.h"

namespace quarn::auth {

std::shared_ptr<WorkSeats> WorkSeats::create(SeatLimits limits) {
  // Owned by a shared_ptr from the start, which shared_from_this in claim_places needs.
  return std::shared_ptr<WorkSeats>(new WorkSeats(limits));
}

void WorkSeats::Seat::reset() {
  if (!seats_) return;
  seats_->release(client_, network_, session_, account_);
  // Dropping the pointer marks the seat as given back, so a second reset cannot lower the counts
  // twice.
  seats_.reset();
}

std::optional<WorkSeats::Seat> WorkSeats::claim(std::string_view client, std::string_view network,
                                                uint64_t account) {
  return claim_places(client, network, {}, account);
}

std::optional<WorkSeats::Seat> WorkSeats::claim_client(std::string_view client,
                                                       std::string_view network,
                                                       std::string_view session) {
  return claim_places(client, network, session, std::nullopt);
}

// Expects a seat without an account: it remembers just one, and release gives back only that one.
// On refusal the seat keeps its other places.
bool WorkSeats::claim_account(Seat& seat, uint64_t account) {
  std::lock_guard lock(mutex_);
  if (by_account_.of(account) >= limits_.per_account) return false;
  by_account_.add(account);
  seat.account_ = account;
  return true;
}

std::optional<WorkSeats::Seat> WorkSeats::claim_places(std::string_view client,
                                                       std::string_view network,
                                                       std::string_view session,
                                                       std::optional<uint64_t> account) {
  {
    std::lock_guard lock(mutex_);
    // Every bound is tested before anything is counted, so a refusal has nothing to undo. With
    // per_client at 2, a client holding 2 is refused. A session is held to per_account too; an
    // empty one is not counted.
    if (taken_ >= limits_.total || by_client_.of(client) >= limits_.per_client ||
        by_network_.of(network) >= limits_.per_network ||
        (!session.empty() && by_session_.of(session) >= limits_.per_account) ||
        (account && by_account_.of(*account) >= limits_.per_account)) {
      return std::nullopt;
    }
    ++taken_;
    by_client_.add(client);
    by_network_.add(network);
    if (!session.empty()) by_session_.add(session);
    if (account) by_account_.add(*account);
  }
  // The seat owns copies of the keys, as the caller's views may be gone by the time it is
  // released, and its shared_ptr keeps the counters alive until then.
  return Seat(shared_from_this(), std::string(client), std::string(network), std::string(session),
              account);
}

void WorkSeats::release(std::string_view client, std::string_view network, std::string_view session,
                        std::optional<uint64_t> account) {
  std::lock_guard lock(mutex_);
  --taken_;
  by_client_.remove(client);
  by_network_.remove(network);
  if (!session.empty()) by_session_.remove(session);
  if (account) by_account_.remove(*account);
}

std::size_t WorkSeats::taken() const {
  std::lock_guard lock(mutex_);
  return taken_;
}

std::size_t WorkSeats::taken_by_client(std::string_view client) const {
  std::lock_guard lock(mutex_);
  return by_client_.of(client);
}

std::size_t WorkSeats::taken_by_network(std::string_view network) const {
  std::lock_guard lock(mutex_);
  return by_network_.of(network);
}

std::size_t WorkSeats::taken_by_account(uint64_t account) const {
  std::lock_guard lock(mutex_);
  return by_account_.of(account);
}

}  // namespace quarn::auth
