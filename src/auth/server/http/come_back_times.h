#pragma once
// When each client that was told to come back later (503 with Retry-After) may ask again, so that
// one that asks sooner, on any of its connections, can be kept waiting until then. Bounded: with
// `times` times told that have not passed, a client told once more is not remembered (it is
// answered as if it had not been told).
#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace quarn::http {

class ComeBackTimes {
 public:
  using Clock = std::chrono::steady_clock;
  explicit ComeBackTimes(std::size_t times) : capacity_(times) {}
  ComeBackTimes(const ComeBackTimes&) = delete;
  ComeBackTimes& operator=(const ComeBackTimes&) = delete;

  // What is left at `now` of the wait the client was last told; zero when nothing is.
  Clock::duration left(std::string_view client, Clock::time_point now);
  // The client was told at `now` to ask again no sooner than `wait` from then.
  void told(std::string_view client, Clock::time_point now, Clock::duration wait);
  // The clients remembered.
  std::size_t size();

 private:
  void forget_passed_locked(Clock::time_point now);

  const std::size_t capacity_;
  std::mutex mutex_;
  std::map<std::string, Clock::time_point, std::less<>> until_;
  // Each told time, in the order told: the waits are of one length or near, so the front passes
  // first and forgetting takes no search.
  std::deque<std::pair<Clock::time_point, std::string>> order_;
};

}  // namespace quarn::http
