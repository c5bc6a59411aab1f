#pragma once
// The two encoders every page builder applies to values that are not its own fixed text.
#include <string>
#include <string_view>

namespace quarn::pages {

// Safe inside element content and double-quoted attribute values.
std::string html_escape(std::string_view text);
// Every byte but A-Z a-z 0-9 - . _ ~ as %XX (upper-case hex): safe as a query value.
std::string url_encode(std::string_view text);

}  // namespace quarn::pages
