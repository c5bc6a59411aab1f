#include "auth/core/pending_logins.h"

namespace quarn::auth {

bool PendingLogins::insert(std::string state, int64_t created_at) {
  if (auto it = by_state_.find(state); it != by_state_.end()) {
    erase(it);
  } else if (by_state_.size() >= kMaxPending) {
    return false;
  }
  auto [it, inserted] = by_state_.emplace(std::move(state), PendingLogin{created_at, std::nullopt});
  by_time_.emplace(created_at, std::string_view(it->first));
  return true;
}

PendingLogin* PendingLogins::find(std::string_view state) {
  auto it = by_state_.find(state);
  return it == by_state_.end() ? nullptr : &it->second;
}

void PendingLogins::erase(std::string_view state) {
  if (auto it = by_state_.find(state); it != by_state_.end()) erase(it);
}

void PendingLogins::erase(Map::iterator it) {
  by_time_.erase({it->second.created_at, std::string_view(it->first)});
  by_state_.erase(it);
}

void PendingLogins::drop_created_before(int64_t cutoff) {
  while (!by_time_.empty() && by_time_.begin()->first < cutoff) {
    erase(by_state_.find(by_time_.begin()->second));
  }
}

}  // namespace quarn::auth
