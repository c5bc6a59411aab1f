#include "auth/server/request_context.h"

#include "auth/core/sessions.h"
#include "auth/pages/busy_page.h"
#include "auth/pages/cookies.h"
#include "common/unicode.h"

namespace quarn::http {

std::optional<std::string> bearer_token(const Headers& headers) {
  std::optional<std::string_view> value = headers.first("authorization");
  if (!value || value->empty() || !is_visible_ascii_or_tab(*value)) return std::nullopt;
  constexpr std::string_view kScheme = "Bearer ";
  if (!value->starts_with(kScheme)) return std::nullopt;
  return std::string(trim_white_space(value->substr(kScheme.size())));
}

namespace {

std::optional<std::string> forwarded_client(const Headers& headers, bool trust_cf_connecting_ip) {
  if (std::optional<std::string_view> cf = headers.first("cf-connecting-ip");
      trust_cf_connecting_ip && cf && is_visible_ascii_or_tab(*cf)) {
    std::string_view key = trim_white_space(*cf);
    if (!key.empty()) return std::string(key);
  }
  // Each proxy appends the address it received the request from, so only the last entry was
  // written by our own proxy; the entries before it are whatever the client chose to send.
  // Several header lines form one list, so the last entry is in the last line.
  if (std::optional<std::string_view> xff = headers.last("x-forwarded-for");
      xff && is_visible_ascii_or_tab(*xff)) {
    std::size_t comma = xff->rfind(',');
    std::string_view key =
        trim_white_space(comma == std::string_view::npos ? *xff : xff->substr(comma + 1));
    if (!key.empty()) return std::string(key);
  }
  return std::nullopt;
}

// One client is one IPv4 address, or one IPv6 /64: a single host is commonly given a whole
// /64, so its other 2^64 addresses are the same client. An IPv4-mapped address is its IPv4.
std::string client_key(const IpAddress& address) {
  IpAddress a = address.unmapped();
  if (a.is_v4()) return a.to_string();
  return a.network_64().to_string() + "/64";
}

}  // namespace

bool keyed_by_forwarding(const std::optional<IpAddress>& peer, bool trust_forwarded) {
  return trust_forwarded && peer && peer->is_loopback_or_private();
}

std::string client_address(const Headers& headers, const std::optional<IpAddress>& peer,
                           bool trust_forwarded, bool trust_cf_connecting_ip) {
  if (keyed_by_forwarding(peer, trust_forwarded)) {
    if (std::optional<std::string> key = forwarded_client(headers, trust_cf_connecting_ip)) {
      // What the proxy wrote is an address; anything else is kept as written.
      if (std::optional<IpAddress> address = IpAddress::parse(*key)) return client_key(*address);
      return *key;
    }
  }
  if (peer) return client_key(*peer);
  return "local";
}

std::string client_address(const Headers& headers, const std::optional<IpAddress>& peer,
                           const auth::AuthState& state) {
  return client_address(headers, peer, state.trust_forwarded, state.config.trust_cf_connecting_ip);
}

Result<std::optional<auth::UserProfile>, auth::AuthError> current_user(auth::AuthState& state,
                                                                       const Headers& headers) {
  std::optional<std::string> token = pages::session_token_from_cookie(headers);
  if (!token) return std::optional<auth::UserProfile>();
  return auth::find_session_user(state, *token);
}

Result<auth::UserProfile, Response> signed_in_user(auth::AuthState& state, const Headers& headers) {
  auto user = current_user(state, headers);
  if (!user) return err(service_busy(headers));
  if (!*user) return err(redirect("/login"));
  return std::move(**user);
}

Response service_busy(const Headers& headers) {
  Response r = html_page(pages::busy_page(pages::page_lang(headers)));
  r.status = 503;
  r.headers.add("Retry-After", "5");
  return not_stored(std::move(r));
}

}  // namespace quarn::http
