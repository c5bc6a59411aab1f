/*
 * Checks the conversions between the JSON of the account service and the client's records in both
 * directions. Readers are given whole bodies and must either produce a record or fail, with strict
 * rules for numbers, duplicate keys, trailing text and nesting. Writers are compared as exact
 * text, which fixes key order and explicit nulls.
 */
#include "auth/client/app_records.h"

#include <gtest/gtest.h>

namespace quarn::auth_client {
namespace {

// The id is pasted in as raw JSON, so callers can pass texts that are not valid ids, such as 1e3
// or a quoted "7". The avatarUrl key is left out on purpose.
std::string profile_with_id(const std::string& id) {
  return R"({"id":)" + id + R"(,"email":"a@b.c","displayName":"A","provider":"local"})";
}

TEST(AppRecords, ProfileIdIsAStrictUnsigned64BitInteger) {
  struct Case {
    std::string id;
    bool accepted;
  };
  // The limit is 2^64 - 1 = 18446744073709551615, and one more must fail rather than wrap to 0.
  // Values that equal an integer are still refused when written otherwise: -0, 1.0 and 1e3.
  const Case cases[] = {
      {"0", true},
      {"18446744073709551615", true},
      {"18446744073709551616", false},
      {"-1", false},
      {"-0", false},
      {"1.5", false},
      {"1e3", false},
      {"1.0", false},
      {"\"7\"", false},
      {"null", false},
  };
  for (const auto& c : cases) {
    auto r = user_profile_from_json(profile_with_id(c.id));
    EXPECT_EQ(r.ok(), c.accepted) << c.id;
  }
  // Writing the largest id back digit for digit shows that it never passes through a double, which
  // could not hold it exactly.
  auto max = user_profile_from_json(profile_with_id("18446744073709551615"));
  ASSERT_TRUE(max.ok());
  EXPECT_EQ(
      user_profile_to_json(*max),
      R"({"id":18446744073709551615,"email":"a@b.c","displayName":"A","provider":"local","avatarUrl":null})");
}

TEST(AppRecords, AvatarAbsentOrNullIsNoAvatarAndAnyProviderIsKept) {
  auto absent = user_profile_from_json(profile_with_id("3"));
  auto null = user_profile_from_json(
      R"({"id":3,"email":"a@b.c","displayName":"A","provider":"local","avatarUrl":null})");
  auto given = user_profile_from_json(
      R"({"avatarUrl":"https://x/y.png","provider":"carrier pigeon","displayName":"A","email":"a@b.c","id":3})");
  ASSERT_TRUE(absent.ok() && null.ok() && given.ok());
  // A missing avatarUrl and a null one must give equal records, so later code has one case to
  // handle.
  EXPECT_EQ(*absent, *null);
  EXPECT_FALSE(absent->avatar_url);
  EXPECT_EQ(given->avatar_url, "https://x/y.png");
  EXPECT_EQ(given->provider, "carrier pigeon");
}

TEST(AppRecords, BodiesAreOneValueWithUnknownKeysSkipped) {
  struct Case {
    std::string body;
    bool accepted;
  };
  // Whitespace around the value and unknown keys are accepted. A second value, trailing text, a
  // repeated key, or a googleEnabled that is null or missing makes the whole body fail.
  const Case cases[] = {
      {" \r\n\t{\"googleEnabled\":true} \n", true},
      {R"({"googleEnabled":true,"extra":{"a":[1,{"b":null}],"c":[[]]}})", true},
      {R"({"googleEnabled":true}{})", false},
      {R"({"googleEnabled":true} x)", false},
      {R"({"googleEnabled":true,"googleEnabled":false})", false},
      {R"({"googleEnabled":null})", false},
      {R"({})", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(app_status_from_json(c.body).ok(), c.accepted) << c.body;
}

// Nesting is counted in objects and arrays, the record's own object included.
std::string nested_status(int levels) {
  // The object counts as one level, so levels - 1 arrays are nested: 3 gives "deep":[[]]. Pass at
  // least 2, since 1 leaves deep without a value and the text is no longer JSON.
  std::string inner;
  for (int i = 0; i < levels - 1; ++i) inner += '[';
  for (int i = 0; i < levels - 1; ++i) inner += ']';
  return R"({"googleEnabled":false,"deep":)" + inner + "}";
}

TEST(AppRecords, NestingOf128LevelsIsRefused) {
  EXPECT_TRUE(app_status_from_json(nested_status(127)).ok());
  EXPECT_FALSE(app_status_from_json(nested_status(128)).ok());
  // A very deep body must come back as an ordinary failure, not exhaust the stack.
  EXPECT_FALSE(app_status_from_json(nested_status(200000)).ok());
}

TEST(AppRecords, PollLoginNeedsTokenAndProfile) {
  const std::string profile = profile_with_id("9");
  auto both = poll_login_from_json(R"({"token":"t0k","profile":)" + profile + "}");
  ASSERT_TRUE(both.ok());
  EXPECT_EQ(both->token, "t0k");
  EXPECT_EQ(both->profile.id, 9u);
  EXPECT_FALSE(poll_login_from_json(R"({"profile":)" + profile + "}").ok());
  EXPECT_FALSE(poll_login_from_json(R"({"token":"t0k"})").ok());
  // The reply that begins a sign-in is equally strict: a url without its state is refused.
  EXPECT_FALSE(begin_login_from_json(R"({"url":"http://x/login"})").ok());
}

TEST(AppRecords, RepliesHaveEveryKeyInOrder) {
  EXPECT_EQ(auth_status_to_json(AuthStatus::reachable(true)),
            R"({"available":true,"reason":null,"googleEnabled":true})");
  EXPECT_EQ(
      auth_status_to_json(AuthStatus::unavailable()),
      R"({"available":false,"reason":"The local Quarn server is not running.","googleEnabled":false})");
  // No browser error is given here, and the key is still written, as null.
  EXPECT_EQ(begin_login_to_json({"http://h/login?state=ab", "ab"}),
            R"({"url":"http://h/login?state=ab","state":"ab","browserError":null})");
  EXPECT_EQ(optional_user_to_json(std::nullopt), "null");
}

}  // namespace
}  // namespace quarn::auth_client
