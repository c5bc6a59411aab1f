#pragma once
#include <cstdint>
#include <string>

#include "auth/pages/cookies.h"
#include "common/clock.h"

namespace quarn::pages {

// How long ago `moment` (Unix seconds) was: "just now", then minutes, hours, days, weeks
// ("5m ago" / "vor 5 Min."). A moment in the future is "just now".
std::string relative_age(Lang lang, int64_t moment, const Clock& clock = system_clock());

}  // namespace quarn::pages
