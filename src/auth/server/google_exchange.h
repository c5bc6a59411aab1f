#pragma once
// The service's side of Google's authorization-code flow: the code is exchanged at the token
// endpoint, and the access token asks the userinfo endpoint who the user is.
#include <optional>
#include <string>
#include <string_view>

#include "auth/core/service_config.h"
#include "common/result.h"

namespace quarn::server {

// "{public URL}/auth/google/callback", byte for byte the same in the authorization request and
// the token request.
std::string google_redirect_uri(std::string_view public_url);

struct GoogleIdentity {
  std::string subject;
  std::string address;  // empty when Google gave none
  std::string display_name;
  std::optional<std::string> picture;
  bool address_verified = false;
};

// Fails with the HTTP client's own description of what went wrong (the failed request, a bad
// status with the endpoint's address, or a body that does not decode). The text never holds
// the client secret, the code or the access token.
Result<GoogleIdentity, std::string> google_exchange(std::string_view code,
                                                    const auth::GoogleConfig& google,
                                                    std::string_view public_url);

}  // namespace quarn::server
