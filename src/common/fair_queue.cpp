#include "common/fair_queue.h"

#include <utility>

namespace quarn {

void FairQueue::push(const Charge& charge, Job job) {
  auto it = parties_.find(charge.party);
  if (it == parties_.end()) {
    it = parties_.emplace(charge.party, Party{.arrived = ++arrivals_}).first;
  }
  it->second.jobs.push_back(Queued{std::move(job), charge.network});
  ++waiting_;
}

std::optional<FairQueue::Taken> FairQueue::take() {
  auto best = parties_.end();
  std::size_t best_running = 0;
  for (auto it = parties_.begin(); it != parties_.end(); ++it) {
    const std::size_t running = by_party_.of(it->first);
    if (running >= shares_.per_party) continue;
    if (by_network_.of(it->second.jobs.front().network) >= shares_.per_network) continue;
    const Party& p = it->second;
    if (best == parties_.end() || running < best_running ||
        (running == best_running && std::pair(p.last_turn, p.arrived) <
                                        std::pair(best->second.last_turn, best->second.arrived))) {
      best = it;
      best_running = running;
    }
  }
  if (best == parties_.end()) return std::nullopt;
  Party& party = best->second;
  Taken taken{std::move(party.jobs.front().job),
              Charge{best->first, std::move(party.jobs.front().network)}};
  party.jobs.pop_front();
  party.last_turn = ++turns_;
  if (party.jobs.empty()) parties_.erase(best);
  --waiting_;
  ++running_;
  by_party_.add(taken.charge.party);
  by_network_.add(taken.charge.network);
  return taken;
}

void FairQueue::done(const Charge& charge) {
  --running_;
  by_party_.remove(charge.party);
  by_network_.remove(charge.network);
}

void FairQueue::clear() {
  parties_.clear();
  waiting_ = 0;
}

}  // namespace quarn
