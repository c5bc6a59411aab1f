#pragma once
// The public home page (GET /): English only, the same for every visitor except the sign-in
// places, which show the signed-in user's initials, name, dashboard link and sign-out button.
#include <optional>
#include <string>
#include <string_view>

namespace quarn::pages {

// `display_name`: the signed-in user's, or none for a visitor.
std::string landing_html(std::optional<std::string_view> display_name);

}  // namespace quarn::pages
