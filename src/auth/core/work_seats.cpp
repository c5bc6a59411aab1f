#include "auth/core/work_seats.h"

namespace quarn::auth {

namespace {

template <class Map, class Key>
std::size_t count_of(const Map& map, const Key& key) {
  auto it = map.find(key);
  return it == map.end() ? 0 : it->second;
}

template <class Map, class Key>
void count_down(Map& map, const Key& key) {
  auto it = map.find(key);
  if (it != map.end() && --it->second == 0) map.erase(it);
}

}  // namespace

std::shared_ptr<WorkSeats> WorkSeats::create(SeatLimits limits) {
  return std::shared_ptr<WorkSeats>(new WorkSeats(limits));
}

void WorkSeats::Seat::reset() {
  if (!seats_) return;
  seats_->release(client_, account_);
  seats_.reset();
}

std::optional<WorkSeats::Seat> WorkSeats::claim(std::string_view client, uint64_t account) {
  return claim_places(client, account);
}

std::optional<WorkSeats::Seat> WorkSeats::claim_client(std::string_view client) {
  return claim_places(client, std::nullopt);
}

bool WorkSeats::claim_account(Seat& seat, uint64_t account) {
  std::lock_guard lock(mutex_);
  if (count_of(by_account_, account) >= limits_.per_account) return false;
  ++by_account_[account];
  seat.account_ = account;
  return true;
}

std::optional<WorkSeats::Seat> WorkSeats::claim_places(std::string_view client,
                                                       std::optional<uint64_t> account) {
  {
    std::lock_guard lock(mutex_);
    if (taken_ >= limits_.total || count_of(by_client_, client) >= limits_.per_client ||
        (account && count_of(by_account_, *account) >= limits_.per_account)) {
      return std::nullopt;
    }
    ++taken_;
    if (auto it = by_client_.find(client); it != by_client_.end()) {
      ++it->second;
    } else {
      by_client_.emplace(std::string(client), 1);
    }
    if (account) ++by_account_[*account];
  }
  return Seat(shared_from_this(), std::string(client), account);
}

void WorkSeats::release(std::string_view client, std::optional<uint64_t> account) {
  std::lock_guard lock(mutex_);
  --taken_;
  count_down(by_client_, client);
  if (account) count_down(by_account_, *account);
}

std::size_t WorkSeats::taken() const {
  std::lock_guard lock(mutex_);
  return taken_;
}

std::size_t WorkSeats::taken_by_client(std::string_view client) const {
  std::lock_guard lock(mutex_);
  return count_of(by_client_, client);
}

std::size_t WorkSeats::taken_by_account(uint64_t account) const {
  std::lock_guard lock(mutex_);
  return count_of(by_account_, account);
}

}  // namespace quarn::auth
