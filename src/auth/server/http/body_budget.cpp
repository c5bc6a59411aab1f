/*
 * Shares a fixed number of body bytes among the parties sending request bodies. BodyBudget keeps
 * the totals under one mutex: bytes are free, held, or set aside for the rest of a body of
 * declared length, and move_locked shifts them between these pools. Held and set aside together
 * stay within the limit, because bytes leave the free pool only after judge_locked has found room.
 * BodyHold is one body's side of this: begin, take as bytes come, then release, which returns what
 * its own counts say it still has.
 */
#include "auth/server/http/body_budget.h"

#include <algorithm>
#include <tuple>
#include <utility>

namespace quarn::http {

// The crowded share is capped at the client share, so crowding never raises what a party may
// claim. Bodies of up to 1/256 of the limit count as small when turns are decided.
BodyBudget::BodyBudget(std::size_t limit, std::size_t client_share, std::size_t crowded_share)
    : limit_(limit),
      client_share_(client_share),
      crowded_share_(std::min(crowded_share, client_share)),
      small_body_(limit / 256) {}

std::size_t BodyBudget::share_locked(std::string_view party) const {
  // The asking party counts among those with bodies in flight, begun or not.
  const std::size_t parties = bodies_.keys() + (bodies_.of(party) == 0 ? 1 : 0);
  // With a limit of 100 and a client share of 30, three parties could claim 90 and keep 30 each; a
  // fourth makes 120, and the crowded share applies until a party leaves.
  return parties * client_share_ > limit_ ? crowded_share_ : client_share_;
}

BodyBudget::Take BodyBudget::judge_locked(std::string_view party, std::size_t n) const {
  const std::size_t share = share_locked(party);
  const std::size_t mine = claimed_by_locked(party);
  // n is compared first so that share - n cannot wrap. With a share of 30, 25 claimed and 10
  // asked, 25 > 20 refuses, however much is free.
  if (n > share || mine > share - n) return Take::refused;
  if (n <= limit_ - held_ - aside_) return Take::taken;
  // Within its share: what others hold beyond theirs comes back at their next bytes, and what
  // they hold within theirs as their bodies end (each keeps a minimum pace).
  return Take::wait;
}

bool BodyBudget::turn_of_another_locked(std::string_view party, uint64_t ticket,
                                        std::size_t n) const {
  // Tuples compare left to right: the smaller claim goes first, then a small body before a large
  // one, then the older ticket. A party claiming 0 with ticket 9 passes one claiming 5 with ticket
  // 2.
  const auto mine = std::tuple(claimed_by_locked(party), n > small_body_, ticket);
  for (const auto& [other, body] : waiting_) {
    if (other == ticket || body.party == party) continue;
    if (std::tuple(claimed_by_locked(body.party), body.room > small_body_, other) < mine) {
      return true;
    }
  }
  return false;
}

void BodyBudget::move_locked(std::string_view party, std::size_t n, Pool from, Pool to) {
  const auto counts = [this](Pool pool) -> std::pair<KeyCounts<std::string>*, std::size_t*> {
    if (pool == Pool::held) return {&held_by_, &held_};
    if (pool == Pool::aside) return {&aside_by_, &aside_};
    return {nullptr, nullptr};
  };
  // A party gives back no more than it has, so that the totals never wrap below zero.
  if (auto [by, total] = counts(from); by) {
    n = std::min(n, by->of(party));
    by->remove(party, n);
    *total -= n;
  }
  // n may have shrunk above, so the target gets just what the source lost: giving back 15 while
  // having 10 moves 10.
  if (auto [by, total] = counts(to); by) {
    by->add(party, n);
    *total += n;
  }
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
  // Judged and moved under one lock, or two bodies could be given the same free bytes.
  const Take verdict = judge_locked(party, n);
  if (verdict == Take::taken) move_locked(party, n, Pool::free, Pool::held);
  return verdict;
}

BodyBudget::Take BodyBudget::take_first(std::string_view party, std::size_t n, uint64_t& ticket,
                                        std::size_t rest) {
  std::lock_guard lock(mutex_);
  // The ticket is kept across retries, so a waiting body does not lose its place.
  if (ticket == 0) ticket = ++tickets_;
  Take verdict = judge_locked(party, n + rest);
  if (verdict == Take::taken && turn_of_another_locked(party, ticket, n + rest)) {
    verdict = Take::wait;
  }
  if (verdict == Take::wait) {
    // This entry can now hold other parties back, so the caller has to ask again with the same
    // ticket or call stop_waiting.
    waiting_.insert_or_assign(ticket, Waiting{std::string(party), n + rest});
    return verdict;
  }
  waiting_.erase(ticket);
  if (verdict == Take::taken) {
    move_locked(party, n, Pool::free, Pool::held);
    move_locked(party, rest, Pool::free, Pool::aside);
  }
  return verdict;
}

BodyBudget::Take BodyBudget::take_set_aside(std::string_view party, std::size_t n) {
  if (n == 0) return Take::taken;
  std::lock_guard lock(mutex_);
  // The share can shrink after room was set aside, as more parties arrive; a party now above it is
  // refused even that room.
  if (claimed_by_locked(party) > share_locked(party)) return Take::refused;
  move_locked(party, n, Pool::aside, Pool::held);
  return Take::taken;
}

void BodyBudget::stop_waiting(uint64_t ticket) {
  if (ticket == 0) return;
  std::lock_guard lock(mutex_);
  waiting_.erase(ticket);
}

void BodyBudget::give_back(std::string_view party, std::size_t n) {
  if (n == 0) return;
  std::lock_guard lock(mutex_);
  move_locked(party, n, Pool::held, Pool::free);
}

void BodyBudget::set_aside_again(std::string_view party, std::size_t n) {
  if (n == 0) return;
  std::lock_guard lock(mutex_);
  move_locked(party, n, Pool::held, Pool::aside);
}

void BodyBudget::give_back_set_aside(std::string_view party, std::size_t n) {
  if (n == 0) return;
  std::lock_guard lock(mutex_);
  move_locked(party, n, Pool::aside, Pool::free);
}

bool BodyBudget::fits(std::string_view party, std::size_t n) const {
  std::lock_guard lock(mutex_);
  // A verdict of wait counts as fitting, and nothing is reserved by asking.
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

void BodyHold::begin(std::optional<std::size_t> length) {
  if (began_) return;
  budget_.body_began(party_);
  length_ = length;
  began_ = true;
}

BodyBudget::Take BodyHold::take(std::size_t n) {
  if (!took_) {
    // The first bytes, and the room for the rest of a body of declared length.
    const std::size_t rest = length_ && *length_ > n ? *length_ - n : 0;
    // A declared body of 1000 bytes whose first 200 have come asks for 200 and a rest of 800, so
    // it is admitted with room for all of it or not at all.
    const BodyBudget::Take verdict = budget_.take_first(party_, n, ticket_, rest);
    if (verdict == BodyBudget::Take::taken) {
      held_ += n;
      aside_ = rest;
      took_ = true;
    }
    return verdict;
  }
  const std::size_t from_aside = std::min(n, aside_);
  if (from_aside > 0) {
    const BodyBudget::Take verdict = budget_.take_set_aside(party_, from_aside);
    if (verdict != BodyBudget::Take::taken) return verdict;
    aside_ -= from_aside;
    held_ += from_aside;
  }
  if (from_aside == n) return BodyBudget::Take::taken;
  // With 100 set aside and n = 150, 100 have come from there and the other 50 must be free.
  const BodyBudget::Take verdict = budget_.take(party_, n - from_aside);
  if (verdict == BodyBudget::Take::taken) {
    held_ += n - from_aside;
  } else {
    // Nothing of `n` is taken: what came from the room set aside goes back there.
    budget_.set_aside_again(party_, from_aside);
    held_ -= from_aside;
    aside_ += from_aside;
  }
  return verdict;
}

void BodyHold::give_back(std::size_t n) {
  n = std::min(n, held_);
  held_ -= n;
  // A body of declared length keeps its claim: with 200 of 1000 bytes held, giving back 200 leaves
  // 1000 set aside, so taking them again needs no free room.
  if (length_ && took_) {
    budget_.set_aside_again(party_, n);
    aside_ += n;
  } else {
    budget_.give_back(party_, n);
  }
}

// Until this runs, the party counts as having a body in flight and any ticket keeps its place in
// the line. Counts and ticket are zeroed once returned, so a second call changes nothing.
void BodyHold::release() {
  budget_.give_back(party_, held_);
  held_ = 0;
  budget_.give_back_set_aside(party_, aside_);
  aside_ = 0;
  budget_.stop_waiting(ticket_);
  ticket_ = 0;
  if (began_) budget_.body_ended(party_);
  began_ = false;
  length_.reset();
}

}  // namespace quarn::http
