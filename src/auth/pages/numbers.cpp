#include "auth/pages/numbers.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace quarn::pages {

std::string fixed(double value, int decimals) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // to_chars rounds the exact binary value, so only a true decimal tie goes to the even digit,
  // and it writes the sign of a negative zero.
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  if (ec != std::errc()) return "0";
  return std::string(buf, end);
}

int64_t rounded(double value) {
  if (std::isnan(value)) return 0;
  double r = std::round(value);  // halves away from zero
  if (r >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  if (r < -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(r);
}

uint32_t rounded_count(double value) {
  int64_t r = rounded(value);
  if (r < 0) return 0;
  if (r > int64_t{std::numeric_limits<uint32_t>::max()})
    return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(r);
}

}  // namespace quarn::pages
