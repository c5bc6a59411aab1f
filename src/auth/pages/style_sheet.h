#pragma once
#include <string_view>

namespace quarn::pages {

// The one style sheet placed whole into the head of every page.
std::string_view style_sheet();

}  // namespace quarn::pages
