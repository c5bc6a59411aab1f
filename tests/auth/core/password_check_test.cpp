// The password check shared by every form that asks for a password.
#include "auth/core/password_check.h"

#include <gtest/gtest.h>

#include "auth/core/credentials.h"

namespace quarn::auth {
namespace {

// Everything up to the salt: type, version, memory, passes, lanes.
std::string parameters(const std::string& phc) {
  return phc.substr(0, phc.rfind('$', phc.rfind('$') - 1));
}

TEST(PasswordCheck, WithoutAnAccountTheDummyIsCheckedAndNothingMatches) {
  auto state = AuthState::create(ServiceConfig{}, nullptr);
  const std::string real = hash_password("correct horse").value();
  // The dummy costs what a real hash costs: same parameters, a salt of its own.
  ASSERT_FALSE(dummy_password_hash().empty());
  EXPECT_EQ(parameters(dummy_password_hash()), parameters(real));
  EXPECT_NE(dummy_password_hash(), real);

  EXPECT_TRUE(check_password(*state, real, "correct horse"));
  EXPECT_FALSE(check_password(*state, real, "wrong horse"));
  EXPECT_FALSE(check_password(*state, std::nullopt, "correct horse"));
  EXPECT_FALSE(check_password(*state, std::nullopt, ""));
  EXPECT_EQ(state->password_checks, 4u);
}

}  // namespace
}  // namespace quarn::auth
