#include "auth/server/http/body_budget.h"

namespace quarn::http {

bool BodyBudget::fits_locked(std::size_t client_held, std::size_t n) const {
  return n <= limit_ - held_ && n <= client_share_ - client_held;
}

bool BodyBudget::take(std::string_view client, std::size_t n) {
  if (n == 0) return true;
  std::lock_guard lock(mutex_);
  auto it = by_client_.find(client);
  const std::size_t client_held = it == by_client_.end() ? 0 : it->second;
  if (!fits_locked(client_held, n)) return false;
  if (it == by_client_.end()) it = by_client_.emplace(std::string(client), 0).first;
  it->second += n;
  held_ += n;
  return true;
}

void BodyBudget::give_back(std::string_view client, std::size_t n) {
  if (n == 0) return;
  std::lock_guard lock(mutex_);
  held_ -= n;
  auto it = by_client_.find(client);
  if (it == by_client_.end()) return;
  it->second -= n;
  if (it->second == 0) by_client_.erase(it);
}

bool BodyBudget::fits(std::string_view client, std::size_t n) const {
  std::lock_guard lock(mutex_);
  auto it = by_client_.find(client);
  return fits_locked(it == by_client_.end() ? 0 : it->second, n);
}

std::size_t BodyBudget::held() const {
  std::lock_guard lock(mutex_);
  return held_;
}

std::size_t BodyBudget::held_by(std::string_view client) const {
  std::lock_guard lock(mutex_);
  auto it = by_client_.find(client);
  return it == by_client_.end() ? 0 : it->second;
}

bool BodyHold::take(std::size_t n) {
  if (!budget_.take(client_, n)) return false;
  held_ += n;
  return true;
}

void BodyHold::give_back(std::size_t n) {
  budget_.give_back(client_, n);
  held_ -= n;
}

}  // namespace quarn::http
