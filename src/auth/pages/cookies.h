#pragma once
// The website's two cookies as the handlers read them from the request.
#include <optional>
#include <string>
#include <string_view>

#include "auth/server/http/headers.h"

namespace quarn::pages {

enum class Lang { en, de };

inline constexpr const char* kSessionCookie = "quarn_session";
inline constexpr const char* kLangCookie = "quarn_lang";

// The value of the cookie `name`, unchanged. Only the first Cookie header counts; a header
// with any byte outside tab and visible ASCII counts as absent. The first piece "name=value"
// with a non-empty value decides.
std::optional<std::string_view> cookie_value(const http::Headers& headers, std::string_view name);

// German only when the language cookie is exactly "de".
bool prefers_german(const http::Headers& headers);
Lang page_lang(const http::Headers& headers);

// The session cookie's value unchanged, or none.
std::optional<std::string> session_token_from_cookie(const http::Headers& headers);

}  // namespace quarn::pages
