// The app API's JSON texts, byte for byte.
#include "auth/records/app_records_json.h"

#include <gtest/gtest.h>

#include <limits>

namespace quarn::auth {
namespace {

// The largest uint64_t must come out digit for digit; a detour through a double, with its 53 bits
// of precision, would round it. A missing avatar is written as null, so the key is still there for
// the reader.
TEST(AppRecordsJson, UserProfileKeepsKeyOrderEscapesAndNullAvatar) {
  struct Case {
    records::UserProfile profile;
    std::string json;
  } cases[] = {
      {{std::numeric_limits<uint64_t>::max(), "a@x.org", "Ada", "local", std::nullopt},
       R"({"id":18446744073709551615,"email":"a@x.org","displayName":"Ada","provider":"local","avatarUrl":null})"},
      {{0, "q\"b\\s@x", "T\tab M\xC3\xBCller\x01\x7F/", "google", "https://img/a.png"},
       "{\"id\":0,\"email\":\"q\\\"b\\\\s@x\",\"displayName\":\"T\\tab "
       "M\xC3\xBCller\\u0001\x7F/\",\"provider\":\"google\",\"avatarUrl\":\"https://img/a.png\"}"},
  };
  for (const auto& c : cases) EXPECT_EQ(records::to_json(c.profile), c.json);
}

TEST(AppRecordsJson, SignInRecordsNestTheProfile) {
  EXPECT_EQ(records::to_json(records::BeginLogin{"http://127.0.0.1:9/login?state=ab12", "ab12"}),
            R"({"url":"http://127.0.0.1:9/login?state=ab12","state":"ab12"})");
  // The profile is nested as an object of its own, not as a quoted string, with the same key order
  // as when it is written alone.
  EXPECT_EQ(
      records::to_json(records::PollLogin{"f00d", {7, "g@x", "G", "google", std::nullopt}}),
      R"({"token":"f00d","profile":{"id":7,"email":"g@x","displayName":"G","provider":"google","avatarUrl":null}})");
}

TEST(AppRecordsJson, StatusOfferAndScanKeys) {
  EXPECT_EQ(records::to_json(records::AppStatus{true}), R"({"googleEnabled":true})");
  EXPECT_EQ(records::to_json(records::AppStatus{false}), R"({"googleEnabled":false})");
  // Empty notes and an empty date stay in the text as "" instead of being dropped or turned into
  // null. Note pub_date, the one key here with an underscore.
  EXPECT_EQ(
      records::to_json(records::UpdateOffer{"1.2.0", "", "", "https://dl/x.msi", "sig"}),
      R"({"version":"1.2.0","notes":"","pub_date":"","url":"https://dl/x.msi","signature":"sig"})");
  EXPECT_EQ(
      records::to_json(records::UpdateOffer{"1.3.0", "Fixes\n", "2026-01-02T03:04:05Z", "u", "s"}),
      R"({"version":"1.3.0","notes":"Fixes\n","pub_date":"2026-01-02T03:04:05Z","url":"u","signature":"s"})");
  // No keys give an empty array, never null. Keys made of digits stay quoted strings.
  EXPECT_EQ(records::to_json(records::ScanKeys{}), "[]");
  EXPECT_EQ(records::to_json(records::ScanKeys{"1700000000000", "a\"b"}),
            R"(["1700000000000","a\"b"])");
}

}  // namespace
}  // namespace quarn::auth
