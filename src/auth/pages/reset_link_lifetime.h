#pragma once
#include <string_view>

namespace quarn::pages {

// The one-hour lifetime of a reset link in minutes, as the pages and the reset mail state it.
inline constexpr std::string_view kResetLinkMinutes = "60";

}  // namespace quarn::pages
