#include "auth/core/auth_state.h"

#include "auth/core/credentials.h"
#include "auth/core/password_check.h"

namespace quarn::auth {
namespace {

bool is_secure_url(std::string_view url) { return url.starts_with("https://"); }

// Whether the public address names a host other than this machine's loopback, so that a proxy
// may stand in front of the service and its forwarding headers can be believed.
bool is_public_host(std::string_view url) {
  std::string_view rest = url;
  if (std::size_t s = url.find("://"); s != std::string_view::npos) {
    rest = url.substr(s + 3);
    if (std::size_t next = rest.find("://"); next != std::string_view::npos)
      rest = rest.substr(0, next);
  }
  std::string_view authority = rest.substr(0, rest.find('/'));
  std::string_view host;
  if (authority.starts_with('[') && authority.find(']') != std::string_view::npos) {
    // A bracketed IPv6 address, with or without a port: the host is what the brackets hold.
    host = authority.substr(1, authority.find(']') - 1);
  } else {
    std::size_t colon = authority.rfind(':');
    host = colon == std::string_view::npos ? authority : authority.substr(0, colon);
    while (!host.empty() && (host.front() == '[' || host.front() == ']')) host.remove_prefix(1);
    while (!host.empty() && (host.back() == '[' || host.back() == ']')) host.remove_suffix(1);
  }
  bool loopback = host.empty() || host == "localhost" || host == "::1" ||
                  (host.size() >= 4 && host.starts_with("127."));
  return !loopback;
}

}  // namespace

AuthState::AuthState(ServiceConfig c, std::shared_ptr<db::Pool> p, const Clock& clk, bool secure,
                     bool trust, std::unique_ptr<MailOutbox> mail)
    : config(std::move(c)),
      pool(std::move(p)),
      clock(clk),
      secure_cookies(secure),
      trust_forwarded(trust),
      mail_outbox(std::move(mail)) {}

std::shared_ptr<AuthState> AuthState::create(ServiceConfig config, std::shared_ptr<db::Pool> pool,
                                             const Clock& clock, std::unique_ptr<MailOutbox> mail) {
  dummy_password_hash();  // made now, not during the first sign-in of an unknown address
  bool secure = is_secure_url(config.public_url);
  bool trust = is_public_host(config.public_url);
  return std::shared_ptr<AuthState>(
      new AuthState(std::move(config), std::move(pool), clock, secure, trust, std::move(mail)));
}

int64_t AuthState::now() const { return now_unix(clock); }

}  // namespace quarn::auth
