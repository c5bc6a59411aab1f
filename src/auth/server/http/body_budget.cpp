#include "auth/server/http/body_budget.h"

namespace quarn::http {

bool BodyBudget::take(std::size_t n) {
  std::size_t held = held_.load(std::memory_order_relaxed);
  do {
    if (n > limit_ || held > limit_ - n) return false;
  } while (!held_.compare_exchange_weak(held, held + n, std::memory_order_relaxed));
  return true;
}

void BodyBudget::give_back(std::size_t n) { held_.fetch_sub(n, std::memory_order_relaxed); }

bool BodyHold::take(std::size_t n) {
  if (!budget_.take(n)) return false;
  held_ += n;
  return true;
}

void BodyHold::give_back(std::size_t n) {
  budget_.give_back(n);
  held_ -= n;
}

}  // namespace quarn::http
