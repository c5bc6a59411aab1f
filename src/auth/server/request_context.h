#pragma once
// Who is asking: the helpers every handler uses. Each malformed or absent input gives none or the
// next fallback; only a session lookup can fail, and a failed one never passes for "signed out".
#include <optional>
#include <string>

#include "auth/core/auth_error.h"
#include "auth/core/auth_state.h"
#include "auth/records/app_records.h"
#include "auth/server/http/headers.h"
#include "auth/server/http/ip_address.h"
#include "auth/server/http/response.h"
#include "common/result.h"

namespace quarn::http {

// The token of an "Authorization: Bearer <token>" header (exactly that spelling), trimmed.
// It may be empty; an empty token matches no session.
std::optional<std::string> bearer_token(const Headers& headers);

// The key of the sign-in attempt limiter and of the pending sign-ins' bound. Forwarding headers
// count only when `trust_forwarded` is set and the connection comes from a loopback or private
// address, i.e. from a local proxy; otherwise a client could pick its own key. Of them
// cf-connecting-ip comes first, but only with `trust_cf_connecting_ip` (the proxy in front sets it
// on every request: any other proxy passes on what the client wrote); then the last entry of
// x-forwarded-for, the one our proxy appended. Else the peer's IP address, or "local" when the
// server was started without peer addresses. An address counts as its client: an IPv4 address
// (also written IPv4-mapped) as itself, an IPv6 address as its /64 ("2001:db8:1:2::/64"); a
// forwarded entry that is no address is kept as written.
std::string client_address(const Headers& headers, const std::optional<IpAddress>& peer,
                           bool trust_forwarded, bool trust_cf_connecting_ip = false);
// Whether the key of a request from `peer` comes from its forwarding headers (forwarding trusted
// and the peer a local proxy); when not, every request of that connection has the same key.
bool keyed_by_forwarding(const std::optional<IpAddress>& peer, bool trust_forwarded);
// The same with the state's settings.
std::string client_address(const Headers& headers, const std::optional<IpAddress>& peer,
                           const auth::AuthState& state);

// The user of the session cookie, or none without a live session. An error when the lookup
// failed (the database did not answer): the visitor may well be signed in. The session is not
// renewed.
Result<std::optional<auth::UserProfile>, auth::AuthError> current_user(auth::AuthState& state,
                                                                       const Headers& headers);

// The user of a page that needs one, or the answer instead: 303 to /login without a live
// session, the busy page (service_busy) when the lookup failed.
Result<auth::UserProfile, Response> signed_in_user(auth::AuthState& state, const Headers& headers);

// 503 with Retry-After and the busy page in the visitor's language; no cache keeps it.
Response service_busy(const Headers& headers);

}  // namespace quarn::http
