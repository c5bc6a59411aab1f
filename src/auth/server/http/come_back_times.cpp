#include "auth/server/http/come_back_times.h"

#include <algorithm>

namespace quarn::http {

ComeBackTimes::Clock::duration ComeBackTimes::left(std::string_view client, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  forget_passed_locked(now);
  auto it = until_.find(client);
  if (it == until_.end() || it->second <= now) return Clock::duration::zero();
  return it->second - now;
}

void ComeBackTimes::told(std::string_view client, Clock::time_point now, Clock::duration wait) {
  std::lock_guard lock(mutex_);
  forget_passed_locked(now);
  // Each remembered time has its entry in the queue, which is what is bounded.
  if (order_.size() >= capacity_) return;
  const Clock::time_point until = now + wait;
  auto it = until_.find(client);
  if (it == until_.end()) {
    it = until_.emplace(std::string(client), until).first;
  } else {
    it->second = std::max(it->second, until);
  }
  order_.emplace_back(it->second, it->first);
}

std::size_t ComeBackTimes::size() {
  std::lock_guard lock(mutex_);
  return until_.size();
}

void ComeBackTimes::forget_passed_locked(Clock::time_point now) {
  while (!order_.empty() && order_.front().first <= now) {
    auto it = until_.find(order_.front().second);
    // A client told again since keeps its later time.
    if (it != until_.end() && it->second <= now) until_.erase(it);
    order_.pop_front();
  }
}

}  // namespace quarn::http
