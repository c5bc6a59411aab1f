#pragma once
// What the bodies of all requests in flight may hold together. A body takes its bytes as they
// arrive, never before; a request whose next bytes do not fit is refused rather than kept
// waiting, so that no body ever waits for another while holding memory of its own.
#include <atomic>
#include <cstddef>

namespace quarn::http {

// Four whole scan uploads at once; a form's few hundred bytes fit beside a crowd of them.
inline constexpr std::size_t kDefaultBodyBudget = 32 * 1024 * 1024;

class BodyBudget {
 public:
  explicit BodyBudget(std::size_t limit = kDefaultBodyBudget) : limit_(limit) {}
  BodyBudget(const BodyBudget&) = delete;
  BodyBudget& operator=(const BodyBudget&) = delete;

  // Takes `n` bytes; false, taking nothing, when that would pass the limit.
  bool take(std::size_t n);
  void give_back(std::size_t n);

  std::size_t held() const { return held_.load(std::memory_order_relaxed); }
  std::size_t limit() const { return limit_; }

 private:
  const std::size_t limit_;
  std::atomic<std::size_t> held_{0};
};

// The bytes one request's body holds of a budget; what it still holds goes back when it ends.
class BodyHold {
 public:
  explicit BodyHold(BodyBudget& budget) : budget_(budget) {}
  ~BodyHold() { release(); }
  BodyHold(const BodyHold&) = delete;
  BodyHold& operator=(const BodyHold&) = delete;

  bool take(std::size_t n);
  void give_back(std::size_t n);
  void release() { give_back(held_); }
  std::size_t held() const { return held_; }

 private:
  BodyBudget& budget_;
  std::size_t held_ = 0;
};

}  // namespace quarn::http
