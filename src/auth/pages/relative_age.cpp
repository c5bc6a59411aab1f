#include "auth/pages/relative_age.h"

#include <algorithm>

namespace quarn::pages {

std::string relative_age(Lang lang, int64_t moment, const Clock& clock) {
  const bool de = lang == Lang::de;
  int64_t now = std::max<int64_t>(0, clock.now_unix_seconds());
  // Saturating: a moment far in the past must not wrap into the future.
  int64_t age = moment < 0 && now > INT64_MAX + moment ? INT64_MAX : now - moment;
  if (age < 45) return de ? "gerade eben" : "just now";

  struct Unit {
    int64_t below;
    int64_t seconds;
    const char* en;
    const char* de;
  };
  static constexpr Unit kUnits[] = {
      {3600, 60, "m ago", " Min."},
      {86400, 3600, "h ago", " Std."},
      {2592000, 86400, "d ago", " T."},
      {INT64_MAX, 604800, "w ago", " W."},
  };
  for (const Unit& u : kUnits) {
    if (age < u.below || u.below == INT64_MAX) {
      std::string n = std::to_string(age / u.seconds);
      return de ? "vor " + n + u.de : n + u.en;
    }
  }
  return {};  // not reached: the last unit takes every age
}

}  // namespace quarn::pages
