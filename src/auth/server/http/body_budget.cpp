#include "auth/server/http/body_budget.h"

#include <algorithm>

namespace quarn::http {

BodyBudget::BodyBudget(std::size_t limit, std::size_t client_share, std::size_t crowded_share)
    : limit_(limit),
      client_share_(client_share),
      crowded_share_(std::min(crowded_share, client_share)) {}

std::size_t BodyBudget::beyond_crowded_share(std::size_t held) const {
  return held > crowded_share_ ? held - crowded_share_ : 0;
}

void BodyBudget::set_held_locked(std::string_view client, std::size_t before, std::size_t after) {
  beyond_crowded_ = beyond_crowded_ - beyond_crowded_share(before) + beyond_crowded_share(after);
  if (after > before) {
    held_by_.add(client, after - before);
    held_ += after - before;
  } else {
    held_by_.remove(client, before - after);
    held_ -= before - after;
  }
}

BodyBudget::Take BodyBudget::judge_locked(std::string_view client, std::size_t n) const {
  // The asking client counts among those with bodies in flight, begun or not.
  const std::size_t clients = bodies_.keys() + (bodies_.of(client) == 0 ? 1 : 0);
  const bool crowded = clients * client_share_ > limit_;
  const std::size_t share = crowded ? crowded_share_ : client_share_;
  const std::size_t mine = held_by_.of(client);
  if (n > share || mine > share - n) return Take::refused;
  if (n <= limit_ - held_) return Take::taken;
  // This client holds no more than the crowded share, so what lies beyond it is others', and
  // their next bytes are refused: that much comes back.
  if (crowded && n <= limit_ - (held_ - beyond_crowded_)) return Take::wait;
  return Take::refused;
}

void BodyBudget::body_began(std::string_view client) {
  std::lock_guard lock(mutex_);
  bodies_.add(client, 1);
}

void BodyBudget::body_ended(std::string_view client) {
  std::lock_guard lock(mutex_);
  bodies_.remove(client, 1);
}

BodyBudget::Take BodyBudget::take(std::string_view client, std::size_t n) {
  if (n == 0) return Take::taken;
  std::lock_guard lock(mutex_);
  const Take verdict = judge_locked(client, n);
  if (verdict == Take::taken) {
    const std::size_t mine = held_by_.of(client);
    set_held_locked(client, mine, mine + n);
  }
  return verdict;
}

void BodyBudget::give_back(std::string_view client, std::size_t n) {
  if (n == 0) return;
  std::lock_guard lock(mutex_);
  const std::size_t mine = held_by_.of(client);
  set_held_locked(client, mine, mine - std::min(n, mine));
}

bool BodyBudget::fits(std::string_view client, std::size_t n) const {
  std::lock_guard lock(mutex_);
  return judge_locked(client, n) != Take::refused;
}

std::size_t BodyBudget::held() const {
  std::lock_guard lock(mutex_);
  return held_;
}

std::size_t BodyBudget::held_by(std::string_view client) const {
  std::lock_guard lock(mutex_);
  return held_by_.of(client);
}

void BodyHold::begin() {
  if (began_) return;
  budget_.body_began(client_);
  began_ = true;
}

BodyBudget::Take BodyHold::take(std::size_t n) {
  const BodyBudget::Take verdict = budget_.take(client_, n);
  if (verdict == BodyBudget::Take::taken) held_ += n;
  return verdict;
}

void BodyHold::give_back(std::size_t n) {
  budget_.give_back(client_, n);
  held_ -= n;
}

void BodyHold::release() {
  give_back(held_);
  if (began_) budget_.body_ended(client_);
  began_ = false;
}

}  // namespace quarn::http
