#include "auth/server/http/come_back_times.h"

#include <algorithm>

namespace quarn::http {

std::size_t ComeBackTimes::bound_at(std::size_t level, std::size_t for_client) {
  std::size_t bound = for_client;
  for (std::size_t i = 0; i < level; ++i) bound *= kPerWiderNetwork;
  return bound;
}

ComeBackTimes::Clock::duration ComeBackTimes::left(const Networks& client, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  forget_passed_locked(now);
  Clock::time_point until = now;
  for (const std::string& key : client) {
    if (auto it = until_.find(key); it != until_.end()) until = std::max(until, it->second.until);
  }
  return until - now;
}

void ComeBackTimes::told(const Networks& client, Clock::time_point now, Clock::duration wait) {
  std::lock_guard lock(mutex_);
  forget_passed_locked(now);
  const Clock::time_point until = now + wait;
  // The widest network first: a key is remembered only while every network above it, and the
  // whole, has room for it.
  for (std::size_t level = client.size(); level-- > 0;) {
    const std::string& key = client[level];
    auto it = until_.find(key);
    if (it == until_.end()) {
      if (until_.size() >= keys_) return;
      for (std::size_t above = level + 1; above < client.size(); ++above) {
        auto wider = until_.find(client[above]);
        if (wider != until_.end() && wider->second.within >= bound_at(above - 1, kKeysPerNetwork)) {
          return;
        }
      }
      for (std::size_t above = level + 1; above < client.size(); ++above) {
        if (auto wider = until_.find(client[above]); wider != until_.end()) ++wider->second.within;
      }
      it = until_.emplace(key, Entry{until, 0, Networks(client.begin() + level + 1, client.end())})
               .first;
      order_.emplace(until, key);
    } else if (it->second.until < until) {
      order_.erase(std::pair(it->second.until, key));
      it->second.until = until;
      order_.emplace(until, key);
    }
  }
}

std::size_t ComeBackTimes::size() {
  std::lock_guard lock(mutex_);
  return until_.size();
}

std::optional<ComeBackTimes::Held> ComeBackTimes::hold(const Networks& client) {
  std::lock_guard lock(mutex_);
  if (held_all_ >= held_most_) return std::nullopt;
  for (std::size_t level = 0; level < client.size(); ++level) {
    if (held_.of(client[level]) >= bound_at(level, kHeldPerClient)) return std::nullopt;
  }
  for (const std::string& key : client) held_.add(key);
  ++held_all_;
  return Held(*this, client);
}

std::size_t ComeBackTimes::held() {
  std::lock_guard lock(mutex_);
  return held_all_;
}

ComeBackTimes::Held::~Held() {
  if (!times_) return;
  std::lock_guard lock(times_->mutex_);
  for (const std::string& key : client_) times_->held_.remove(key);
  --times_->held_all_;
}

void ComeBackTimes::forget_passed_locked(Clock::time_point now) {
  while (!order_.empty() && order_.begin()->first <= now) {
    erase_locked(until_.find(order_.begin()->second));
    order_.erase(order_.begin());
  }
}

void ComeBackTimes::erase_locked(std::map<std::string, Entry, std::less<>>::iterator it) {
  // The networks above count it no more. A network's time is never before that of a key within
  // it, so each one here is the one that counted it; one whose time is the same may have gone
  // first.
  for (const std::string& wider : it->second.wider) {
    if (auto above = until_.find(wider); above != until_.end()) --above->second.within;
  }
  until_.erase(it);
}

}  // namespace quarn::http
