#pragma once
#include <string_view>

namespace quarn::pages {

// The style rules of the signed-in pages (frame, overview, scan list, scan and file pages);
// part of the one style sheet of every page.
std::string_view signed_in_style();

}  // namespace quarn::pages
