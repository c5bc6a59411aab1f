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

void BodyBudget::set_held_locked(std::string_view party, std::size_t before, std::size_t after) {
  beyond_crowded_ = beyond_crowded_ - beyond_crowded_share(before) + beyond_crowded_share(after);
  if (after > before) {
    held_by_.add(party, after - before);
    held_ += after - before;
  } else {
    held_by_.remove(party, before - after);
    held_ -= before - after;
  }
}

BodyBudget::Take BodyBudget::judge_locked(std::string_view party, std::size_t n) const {
  // The asking party counts among those with bodies in flight, begun or not.
  const std::size_t parties = bodies_.keys() + (bodies_.of(party) == 0 ? 1 : 0);
  const bool crowded = parties * client_share_ > limit_;
  const std::size_t share = crowded ? crowded_share_ : client_share_;
  const std::size_t mine = held_by_.of(party);
  if (n > share || mine > share - n) return Take::refused;
  if (n <= limit_ - held_) return Take::taken;
  // Within its share: what others hold beyond theirs comes back at their next bytes, and what
  // they hold within theirs as their bodies end (each keeps a minimum pace).
  return Take::wait;
}

bool BodyBudget::turn_of_another_locked(std::string_view party, uint64_t ticket) const {
  const std::size_t mine = held_by_.of(party);
  for (const auto& [other, of] : waiting_) {
    if (other == ticket || of == party) continue;
    const std::size_t theirs = held_by_.of(of);
    if (theirs < mine || (theirs == mine && other < ticket)) return true;
  }
  return false;
}

void BodyBudget::body_began(std::string_view party) {
  std::lock_guard lock(mutex_);
  bodies_.add(party, 1);
}

void BodyBudget::body_ended(std::string_view party) {
  std::lock_guard lock(mutex_);
  bodies_.remove(party, 1);
}

BodyBudget::Take BodyBudget::take(std::string_view party, std::size_t n) {
  if (n == 0) return Take::taken;
  std::lock_guard lock(mutex_);
  const Take verdict = judge_locked(party, n);
  if (verdict == Take::taken) {
    const std::size_t mine = held_by_.of(party);
    set_held_locked(party, mine, mine + n);
  }
  return verdict;
}

BodyBudget::Take BodyBudget::take_first(std::string_view party, std::size_t n, uint64_t& ticket) {
  std::lock_guard lock(mutex_);
  if (ticket == 0) ticket = ++tickets_;
  Take verdict = judge_locked(party, n);
  if (verdict == Take::taken && turn_of_another_locked(party, ticket)) verdict = Take::wait;
  if (verdict == Take::wait) {
    waiting_.emplace(ticket, std::string(party));
    return verdict;
  }
  waiting_.erase(ticket);
  if (verdict == Take::taken && n > 0) {
    const std::size_t mine = held_by_.of(party);
    set_held_locked(party, mine, mine + n);
  }
  return verdict;
}

void BodyBudget::stop_waiting(uint64_t ticket) {
  if (ticket == 0) return;
  std::lock_guard lock(mutex_);
  waiting_.erase(ticket);
}

void BodyBudget::give_back(std::string_view party, std::size_t n) {
  if (n == 0) return;
  std::lock_guard lock(mutex_);
  const std::size_t mine = held_by_.of(party);
  set_held_locked(party, mine, mine - std::min(n, mine));
}

bool BodyBudget::fits(std::string_view party, std::size_t n) const {
  std::lock_guard lock(mutex_);
  return judge_locked(party, n) != Take::refused;
}

std::size_t BodyBudget::held() const {
  std::lock_guard lock(mutex_);
  return held_;
}

std::size_t BodyBudget::held_by(std::string_view party) const {
  std::lock_guard lock(mutex_);
  return held_by_.of(party);
}

void BodyHold::begin() {
  if (began_) return;
  budget_.body_began(party_);
  began_ = true;
}

BodyBudget::Take BodyHold::take(std::size_t n) {
  const BodyBudget::Take verdict =
      took_ ? budget_.take(party_, n) : budget_.take_first(party_, n, ticket_);
  if (verdict == BodyBudget::Take::taken) {
    held_ += n;
    took_ = true;
  }
  return verdict;
}

void BodyHold::give_back(std::size_t n) {
  budget_.give_back(party_, n);
  held_ -= n;
}

void BodyHold::release() {
  give_back(held_);
  budget_.stop_waiting(ticket_);
  ticket_ = 0;
  if (began_) budget_.body_ended(party_);
  began_ = false;
}

}  // namespace quarn::http
