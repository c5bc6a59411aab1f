#pragma once
// Clocks reach core code through this interface so tests can fix the time.
#include <chrono>
#include <cstdint>
#include <string>

namespace quarn {

class Clock {
 public:
  virtual ~Clock() = default;
  // Wall clock as whole Unix seconds.
  virtual int64_t now_unix_seconds() const = 0;
  // Wall clock as whole milliseconds since the Unix epoch.
  virtual int64_t now_unix_millis() const = 0;
  // Monotonic clock for measuring durations.
  virtual std::chrono::steady_clock::time_point monotonic_now() const = 0;
};

// The real clocks of the machine.
const Clock& system_clock();

// "Sun, 06 Nov 1994 08:49:37": the UTC date and time as mail and HTTP headers spell it (each adds
// its own zone), in English whatever the process's locale.
std::string utc_date_text(int64_t unix_seconds);

// A clock standing still at a given time (tests); the monotonic reading advances only by `advance`.
class FixedClock final : public Clock {
 public:
  explicit FixedClock(int64_t unix_millis) : millis_(unix_millis) {}
  int64_t now_unix_seconds() const override;
  int64_t now_unix_millis() const override { return millis_; }
  std::chrono::steady_clock::time_point monotonic_now() const override { return mono_; }
  void set_millis(int64_t unix_millis) { millis_ = unix_millis; }
  void advance(std::chrono::milliseconds d) {
    millis_ += d.count();
    mono_ += d;
  }

 private:
  int64_t millis_;
  std::chrono::steady_clock::time_point mono_{};
};

}  // namespace quarn
