// The page sentence and the driver's debug form of account errors.
#include "auth/core/auth_error.h"

#include <gtest/gtest.h>

namespace quarn::auth {
namespace {

// Validation and conflict errors show their own text unchanged, even an empty one, so an empty
// message is not swapped for a default. Invalid credentials carry no text here and get a fixed
// sentence. An internal text such as "reset user vanished" is replaced by the general sentence.
TEST(UserMessage, ShowsUserTextsAndHidesInternalOnes) {
  struct Case {
    AuthError error;
    std::string shown;
  } cases[] = {
      {AuthError::validation("Please enter a valid email address."),
       "Please enter a valid email address."},
      {AuthError::validation(""), ""},
      {AuthError::conflict("An account with this email already exists. Sign in instead."),
       "An account with this email already exists. Sign in instead."},
      {AuthError::invalid_credentials(), "Email or password is incorrect."},
      {AuthError::internal("reset user vanished"), "Something went wrong. Please try again."},
  };
  for (const auto& c : cases) EXPECT_EQ(user_message(c.error), c.shown);
}

// The expected message is taken from e.text(), so its layout may change without breaking this
// test. The find pins only that the server's own words survive in it.
TEST(StorageError, IsInternalWithTheClientText) {
  db::Error e{db::Error::Kind::Server, 1146, "Table 'x.users' doesn't exist"};
  AuthError folded = storage_error(e);
  EXPECT_EQ(folded.kind, AuthError::Kind::Internal);
  EXPECT_EQ(folded.message, e.text());
  EXPECT_NE(folded.message.find("Table 'x.users' doesn't exist"), std::string::npos);
}

TEST(DebugString, NamesTheVariantAndEscapesItsText) {
  struct Case {
    AuthError error;
    std::string debug;
  } cases[] = {
      {AuthError::invalid_credentials(), "InvalidCredentials"},
      {AuthError::internal("created user not found"), "Internal(\"created user not found\")"},
      {AuthError::validation("Use \"Continue with Google\"."),
       R"(Validation("Use \"Continue with Google\"."))"},
      {AuthError::conflict(std::string("a\\b\n\r\t\0\x1b\x7f", 9) + "\xC3\xA4"),
       "Conflict(\"a\\\\b\\n\\r\\t\\0\\u{1b}\\u{7f}\xC3\xA4\")"},
  };
  for (const auto& c : cases) EXPECT_EQ(debug_string(c.error), c.debug);
}

}  // namespace
}  // namespace quarn::auth
