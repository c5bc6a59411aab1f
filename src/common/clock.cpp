/*
 * Supplies the machine's clock behind the Clock interface, the date text for headers, and the
 * fixed clock's rounding to seconds. Callers reach the real clock only through system_clock(),
 * since its class is private to this file.
 */
#include "common/clock.h"

#include <cstdio>
#include <ctime>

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
  // Built at the first call, which the language makes safe across threads; every caller shares
  // this one object, which holds no state.
  static const SystemClock clock;
  return clock;
}

std::string utc_date_text(int64_t unix_seconds) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[40];
  // tm_wday and tm_mon count from 0 (Sunday, January) and so index the tables directly, while
  // tm_year counts from 1900.
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d", kDays[tm.tm_wday], tm.tm_mday,
                kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return text;
}

// Example: -1500 ms gives -((1500 + 999) / 1000) = -2, where plain division would give -1.
int64_t FixedClock::now_unix_seconds() const {
  // Floor, so times before 1970 round towards the past as the wall clock would.
  return millis_ >= 0 ? millis_ / 1000 : -((-millis_ + 999) / 1000);
}

}  // namespace quarn
