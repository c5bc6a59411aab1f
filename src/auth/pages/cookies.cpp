/*
 * Finds cookies by scanning the request's Cookie header piece by piece; the language and session
 * helpers go through cookie_value, so they share its treatment of malformed headers and empty
 * values.
 */
#include "auth/pages/cookies.h"

#include <string_view>

namespace quarn::pages {

std::optional<std::string_view> cookie_value(const http::Headers& headers, std::string_view name) {
  std::optional<std::string_view> header = headers.first("cookie");
  if (!header || !http::is_visible_ascii_or_tab(*header)) return std::nullopt;
  std::string_view rest = *header;
  while (true) {
    std::size_t semi = rest.find(';');
    std::string_view piece = http::trim_blanks(rest.substr(0, semi));
    // The length test keeps the index in range and passes over empty values: "quarn_lang=" has 11
    // characters, not more than 10 + 1, so the search goes on to the next piece.
    if (piece.size() > name.size() + 1 && piece.starts_with(name) && piece[name.size()] == '=') {
      return piece.substr(name.size() + 1);
    }
    if (semi == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(semi + 1);
  }
}

bool prefers_german(const http::Headers& headers) {
  return cookie_value(headers, kLangCookie) == std::optional<std::string_view>("de");
}

Lang page_lang(const http::Headers& headers) {
  return prefers_german(headers) ? Lang::de : Lang::en;
}

std::optional<std::string> session_token_from_cookie(const http::Headers& headers) {
  std::optional<std::string_view> v = cookie_value(headers, kSessionCookie);
  if (!v) return std::nullopt;
  return std::string(*v);
}

}  // namespace quarn::pages
