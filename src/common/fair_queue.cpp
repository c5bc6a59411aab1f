/*
 * Picks which waiting job runs next and keeps the accounts that decide it. push() files a job
 * under its party and gives a newcomer its starting time, take() moves the best-ranked party's
 * first job from waiting to running, and done() must follow once for each job taken, or its party,
 * network and long-job places stay occupied. A party's entry in used_ lasts while it has jobs
 * waiting or running, so take() can look it up without a check.
 */
#include "common/fair_queue.h"

#include <algorithm>
#include <tuple>
#include <utility>

namespace quarn {

void FairQueue::push(const Charge& charge, Job job) {
  auto it = parties_.find(charge.party);
  if (it == parties_.end()) {
    // Taking the current turn number puts a newcomer behind parties still waiting for their turn;
    // on a tie the earlier arrival goes first.
    it = parties_.emplace(charge.party, Party{.last_turn = turns_, .arrived = ++arrivals_}).first;
  }
  it->second.jobs.push_back(Queued{std::move(job), charge.network, charge.known_long});
  auto used = used_.find(charge.party);
  if (used == used_.end()) {
    // Level with the least of the parties in the queue: neither ahead of them nor behind; or,
    // back soon after it left ahead of them, where it was.
    raise_level();
    double seconds = level_;
    if (auto left = left_.find(charge.party); left != left_.end()) {
      const std::chrono::duration<double> gone = std::chrono::steady_clock::now() - left->second.at;
      // With most_ahead 0.1, a party that left at 2.08 returns at 2.08 while the level is 2.05,
      // but at 2.2 once the level has reached 2.2.
      if (gone.count() < shares_.remember_seconds)
        seconds = std::max(seconds, std::min(left->second.seconds, level_ + shares_.most_ahead));
      left_order_.erase(left->second.order);
      left_.erase(left);
    }
    used = used_.emplace(charge.party, Used{.seconds = seconds}).first;
  }
  ++used->second.jobs;
  ++waiting_;
}

std::optional<FairQueue::Taken> FairQueue::take(Takes which) {
  auto best = parties_.end();
  std::tuple<double, uint64_t, uint64_t> best_rank;
  for (auto it = parties_.begin(); it != parties_.end(); ++it) {
    const std::size_t running = by_party_.of(it->first);
    if (running >= shares_.per_party) continue;
    // Only the front job is tested: when it may not run, the party is passed over whole, so its
    // later jobs never overtake it.
    if (by_network_.of(it->second.jobs.front().network) >= shares_.per_network) continue;
    const bool is_long_job = is_long(it->second.jobs.front(), used_.find(it->first)->second);
    if (is_long_job ? which == Takes::short_only || running_long_ >= shares_.long_jobs
                    : which == Takes::long_only) {
      continue;
    }
    const auto rank =
        std::tuple(used_.find(it->first)->second.seconds, it->second.last_turn, it->second.arrived);
    if (best == parties_.end() || rank < best_rank) {
      best = it;
      best_rank = rank;
    }
  }
  if (best == parties_.end()) return std::nullopt;
  Party& party = best->second;
  Used& used = used_.find(best->first)->second;
  used.seconds += used.last;
  hold_to_level(used);
  Queued& next = party.jobs.front();
  // Decided once and kept in Taken, because the party's length may change before done(), which
  // must take back exactly what was counted here.
  const bool long_job = is_long(next, used);
  Taken taken{std::move(next.job), Charge{best->first, std::move(next.network), next.known_long},
              used.last, long_job};
  if (taken.long_job) ++running_long_;
  party.jobs.pop_front();
  party.last_turn = ++turns_;
  if (party.jobs.empty()) parties_.erase(best);
  --waiting_;
  ++running_;
  by_party_.add(taken.charge.party);
  by_network_.add(taken.charge.network);
  return taken;
}

bool FairQueue::is_long(const Queued& next, const Used& used) const {
  return next.known_long || used.length > shares_.long_seconds;
}

void FairQueue::done(const Taken& taken, double seconds, double processor_seconds) {
  --running_;
  if (taken.long_job) --running_long_;
  by_party_.remove(taken.charge.party);
  by_network_.remove(taken.charge.network);
  auto used = used_.find(taken.charge.party);
  if (used == used_.end()) return;
  used->second.seconds += seconds - taken.charged;
  used->second.last = seconds;
  const double length = shares_.long_by_processor ? processor_seconds : seconds;
  // One long job fades by halves: after 0.3 s, quick jobs bring the length to 0.15, 0.075 and
  // 0.0375, so with the 0.05 limit the party counts as short again after three.
  used->second.length = std::max(length, used->second.length / 2);
  raise_level();
  hold_to_level(used->second);
  if (--used->second.jobs == 0) leave(used);
}

void FairQueue::raise_level() {
  if (used_.empty()) return;
  double least = used_.begin()->second.seconds;
  for (const auto& [name, u] : used_) least = std::min(least, u.seconds);
  // The max keeps the level from falling when a party with less used time is the least.
  level_ = std::max(level_, least);
}

void FairQueue::hold_to_level(Used& used) const {
  used.seconds = std::min(used.seconds, level_ + shares_.most_ahead);
}

void FairQueue::leave(std::map<std::string, Used, std::less<>>::iterator used) {
  // A party not ahead of the level needs no record, since it would start at the level anyway.
  if (used->second.seconds > level_) {
    const uint64_t order = ++departures_;
    if (auto old = left_.find(used->first); old != left_.end()) {
      left_order_.erase(old->second.order);
      left_.erase(old);
    }
    left_.emplace(used->first, Left{used->second.seconds, order, std::chrono::steady_clock::now()});
    left_order_.emplace(order, used->first);
    if (left_.size() > kRemembered) {
      left_.erase(left_order_.begin()->second);
      left_order_.erase(left_order_.begin());
    }
  }
  used_.erase(used);
}

void FairQueue::clear() {
  for (const auto& [name, party] : parties_) {
    auto used = used_.find(name);
    // Only the waiting jobs are taken off; a party with jobs still running keeps its entry for
    // their done().
    used->second.jobs -= party.jobs.size();
    if (used->second.jobs == 0) used_.erase(used);
  }
  parties_.clear();
  waiting_ = 0;
}

}  // namespace quarn
