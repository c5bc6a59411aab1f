// Reading Google's token and userinfo answers.
#include "auth/records/google_records.h"

#include <gtest/gtest.h>

namespace quarn::auth {
namespace {

// The sample carries four fields besides the token, and the reader passes over them.
TEST(GoogleRecords, TheTokenAnswerYieldsOnlyItsAccessToken) {
  auto token = records::read_token_response(
      R"( {"access_token":"at","expires_in":3599,"scope":"openid","token_type":"Bearer","id_token":"a.b.c"} )");
  ASSERT_TRUE(token.ok());
  EXPECT_EQ(token->access_token, "at");
  // A one-element array is read by position, so the same record can arrive as an object or as a
  // bare list.
  EXPECT_EQ(records::read_token_response(R"(["at"])")->access_token, "at");

  struct Case {
    std::string_view body, error;
  };
  // The column counts characters from 1 up to where reading stopped. A missing field is known only
  // at the closing brace, so the first body fails at 59, its full length; the wrong type fails on
  // the last letter of null, at 20; the stray x is character 22.
  for (const Case& c : {
           Case{R"({"error":"invalid_grant","error_description":"Bad Request"})",
                "missing field `access_token` at line 1 column 59"},
           Case{R"({"access_token":null})",
                "invalid type: null, expected a string at line 1 column 20"},
           Case{R"({"access_token":"a"} x)", "trailing characters at line 1 column 22"},
           Case{
               "[]",
               "invalid length 0, expected struct TokenResponse with 1 element at line 1 column 2"},
       }) {
    auto r = records::read_token_response(c.body);
    ASSERT_FALSE(r.ok()) << c.body;
    EXPECT_EQ(r.error().text(), c.error) << c.body;
  }
}

TEST(GoogleRecords, TheUserInfoAnswerNeedsOnlyItsSubjectAndReadsTheVerificationBesideIt) {
  // Absent, null and positional forms all come out as empty optionals. The array has no place for
  // the verification flag, which then stays false.
  for (std::string_view body :
       {R"({"sub":"1"})", R"({"sub":"1","email":null,"name":null,"picture":null})",
        R"(["1",null,null,null])"}) {
    auto info = records::read_user_info(body);
    ASSERT_TRUE(info.ok()) << body;
    EXPECT_EQ(info->sub, "1");
    EXPECT_FALSE(info->email || info->name || info->picture) << body;
    EXPECT_FALSE(info->email_verified) << body;
  }
  auto full = records::read_user_info(
      R"({"sub":"1","email":"a@x.org","email_verified":true,"name":"A","picture":"p","locale":"de"})");
  ASSERT_TRUE(full.ok());
  EXPECT_EQ(full->email, "a@x.org");
  EXPECT_EQ(full->name, "A");
  EXPECT_EQ(full->picture, "p");
  EXPECT_TRUE(full->email_verified);
  // Only the JSON literal true counts as verified. Other values, even of a wrong type, read as
  // false without failing the whole answer.
  for (std::string_view flag : {"false", R"("true")", "1", "null"}) {
    auto info =
        records::read_user_info(R"({"sub":"1","email_verified":)" + std::string(flag) + "}");
    ASSERT_TRUE(info.ok()) << flag;
    EXPECT_FALSE(info->email_verified) << flag;
  }

  struct Case {
    std::string_view body, error;
  };
  // An address of the wrong type is an error, unlike a verification flag of the wrong type. An
  // object may leave out the optional fields, but an array must hold all four elements. Only the
  // start of each message is compared, so the position after it is left open.
  for (const Case& c : {
           Case{R"({"sub":"1","email":5})", "invalid type: integer `5`, expected a string"},
           Case{R"({"sub":"1","sub":"1"})", "duplicate field `sub`"},
           Case{R"({"sub":null})", "invalid type: null, expected a string"},
           Case{R"({"email":"a@x.org"})", "missing field `sub`"},
           Case{R"(["1","a@x.org"])", "invalid length 2, expected struct UserInfo with 4 elements"},
       }) {
    auto r = records::read_user_info(c.body);
    ASSERT_FALSE(r.ok()) << c.body;
    EXPECT_TRUE(r.error().text().starts_with(c.error)) << c.body << "\n" << r.error().text();
  }
}

}  // namespace
}  // namespace quarn::auth
