#include "common/clock.h"

namespace quarn {
namespace {

class SystemClock final : public Clock {
 public:
  int64_t now_unix_seconds() const override {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
  int64_t now_unix_millis() const override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
  std::chrono::steady_clock::time_point monotonic_now() const override {
    return std::chrono::steady_clock::now();
  }
};

}  // namespace

const Clock& system_clock() {
  static const SystemClock clock;
  return clock;
}

int64_t FixedClock::now_unix_seconds() const {
  // Floor, so times before 1970 round towards the past as the wall clock would.
  return millis_ >= 0 ? millis_ / 1000 : -((-millis_ + 999) / 1000);
}

}  // namespace quarn
