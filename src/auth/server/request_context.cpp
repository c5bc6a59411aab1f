/*
 * Works out who sent a request from its headers. signed_in_user builds on current_user and turns
 * both a failed lookup and a missing session into a finished answer, so its callers only pass the
 * error on.
 */
#include "auth/server/request_context.h"

#include "auth/core/sessions.h"
#include "auth/pages/busy_page.h"
#include "auth/pages/cookies.h"
#include "common/unicode.h"

namespace quarn::server {

std::optional<std::string> bearer_token(const http::Headers& headers) {
  std::optional<std::string_view> value = headers.first("authorization");
  if (!value || value->empty() || !http::is_visible_ascii_or_tab(*value)) return std::nullopt;
  constexpr std::string_view kScheme = "Bearer ";
  // Case and the single space count: "bearer abc" gives none, while "Bearer  abc" gives "abc"
  // after trimming.
  if (!value->starts_with(kScheme)) return std::nullopt;
  return std::string(trim_white_space(value->substr(kScheme.size())));
}

Result<std::optional<records::UserProfile>, auth::AuthError> current_user(
    auth::AuthState& state, const http::Headers& headers) {
  std::optional<std::string> token = pages::session_token_from_cookie(headers);
  // No cookie is a success holding no user, and costs no lookup.
  if (!token) return std::optional<records::UserProfile>();
  return auth::find_session_user(state, *token);
}

Result<records::UserProfile, http::Response> signed_in_user(auth::AuthState& state,
                                                            const http::Headers& headers) {
  auto user = current_user(state, headers);
  if (!user) return err(service_busy(headers));
  if (!*user) return err(http::redirect("/login"));
  // The first star opens the result, the second the optional; both were checked above.
  return std::move(**user);
}

http::Response service_busy(const http::Headers& headers) {
  return http::not_stored(
      http::come_back_later(http::html_page(pages::busy_page(pages::page_lang(headers)))));
}

}  // namespace quarn::server
