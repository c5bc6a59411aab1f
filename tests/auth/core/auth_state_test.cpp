// The two flags the service state derives from its public address.
#include "auth/core/auth_state.h"

#include <gtest/gtest.h>

namespace quarn::auth {
namespace {

TEST(AuthState, DerivesCookieAndForwardingFlagsFromThePublicUrl) {
  struct Case {
    std::string public_url;
    bool secure_cookies;
    bool trust_forwarded;
  } cases[] = {
      {"http://127.0.0.1:41234", false, false},
      {"http://localhost:8465/base/path", false, false},
      {"http://[::1]:8465", false, false},
      {"https://accounts.example.org", true, true},
      {"HTTPS://accounts.example.org", false, true},
      {"http://LOCALHOST:8465", false, true},
      {"localhost:8465", false, false},
      {"", false, false},
      // Beyond the rule's letter: a bracketed loopback address without a port is loopback too.
      {"http://[::1]", false, false},
      {"http://127.0.0.1", false, false},
      {"https://127.example.org", true, false},  // the rule looks only at the leading "127."
      {"http://10.0.0.5:80", false, true},
  };
  for (const auto& c : cases) {
    auto state = AuthState::create(ServiceConfig{c.public_url}, nullptr);
    EXPECT_EQ(state->secure_cookies, c.secure_cookies) << c.public_url;
    EXPECT_EQ(state->trust_forwarded, c.trust_forwarded) << c.public_url;
    EXPECT_EQ(state->config.public_url, c.public_url);
  }
}

TEST(KeyedHash, DependsOnTheKeyOfEachInstance) {
  KeyedHash a, b;
  EXPECT_EQ(a("client"), a("client"));
  // Two random 128-bit keys giving the same 64-bit hash for several texts would be a broken key.
  int same = 0;
  for (std::string s : {"a", "b", "127.0.0.1", ""}) same += a(s) == b(s);
  EXPECT_LT(same, 4);
}

}  // namespace
}  // namespace quarn::auth
