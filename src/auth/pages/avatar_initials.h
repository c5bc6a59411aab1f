#pragma once
#include <string>
#include <string_view>

namespace quarn::pages {

// Initials for the avatar square: the first two characters of a one-word name, the first
// characters of the first and last words otherwise, upper-cased; "?" for a blank name.
// Not escaped.
std::string avatar_initials(std::string_view display_name);

}  // namespace quarn::pages
