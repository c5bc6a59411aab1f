// The app API's scan routes over HTTP: which refusal comes first, keys per user, and storage
// failures.
#include <gmock/gmock.h>

#include "auth/core/sessions.h"
#include "service_fixture.h"

namespace quarn::test {
namespace {

using ::testing::StartsWith;

// Uploads scans as JSON to the app API and checks the answers against the rows left in the scans
// table. upload_body writes a valid upload around an id and a summary fragment that brings its own
// trailing comma, so an empty fragment drops the field and still leaves valid JSON. Both are
// inserted unescaped, so an id must not hold quotes or backslashes. The fixture signs in two
// users, which lets the tests tell one caller's scans from another's.
std::string upload_body(std::string_view id,
                        std::string_view summary = R"("summary":{"critical":0,"high":1,"medium":2,)"
                                                   R"("low":3,"trackedFiles":9},)") {
  return R"({"id":")" + std::string(id) +
         R"(","repoPath":"/r","repoName":"r","headBranch":"main","scannedAt":5,)"
         R"("analyzedCommits":1,"codeOnly":false,"durationMs":2,)" +
         std::string(summary) + R"("report":{"b":1,"a":2}})";
}

class AppScans : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    ada_ = auth::issue_session(*state_, account("ada@x.org", "password1", "Ada")).value();
    bob_ = auth::issue_session(*state_, account("bob@x.org", "password1", "Bob")).value();
  }
  // Counts the rows of both users together.
  std::string scans() { return db_.value("SELECT COUNT(*) FROM scans"); }
  std::string ada_, bob_;
};

// What the head tells (type, length) is judged first; then the token, before anything of the
// body is decoded; then the body.
TEST_F(AppScans, TheTokenIsCheckedBeforeTheBodyIsDecoded) {
  struct Case {
    std::string name;
    HttpResult result;
    long status;
    std::string body_start;
  };
  std::string too_big = upload_body("k");
  // JSON allows trailing spaces, so at 8,388,609 bytes the size is the one thing wrong with this
  // body.
  too_big.resize(8 * 1024 * 1024 + 1, ' ');
  // The requests are sent while this array is being filled, in the order written; the loop below
  // just examines the results. Rows with two faults show which check wins: an oversized body
  // without a token gives 413, but broken JSON with an unknown token gives 401.
  Case cases[] = {
      {"text/plain", post("/app/scans", "text/plain", upload_body("k"), {bearer(ada_)}), 415,
       "Expected request with `Content-Type: application/json`"},
      {"no type", post("/app/scans", "", upload_body("k")), 415, "Expected request with"},
      {"8 MiB + 1", post_json("/app/scans", too_big, {bearer(ada_)}), 413,
       "Failed to buffer the request body: length limit exceeded"},
      {"not JSON", post_json("/app/scans", upload_body("k") + "}", {bearer(ada_)}), 400,
       "Failed to parse the request body as JSON: "},
      {"no summary", post_json("/app/scans", upload_body("k", ""), {bearer(ada_)}), 422,
       "Failed to deserialize the JSON body into the target type: missing field `summary`"},
      {"no summary, no token", post_json("/app/scans", upload_body("k", "")), 401, ""},
      {"not JSON, unknown token",
       post_json("/app/scans", upload_body("k") + "}", {bearer("nobody")}), 401, ""},
      {"8 MiB + 1, no token", post_json("/app/scans", too_big), 413,
       "Failed to buffer the request body: length limit exceeded"},
      {"no token", post_json("/app/scans", upload_body("k")), 401, ""},
      {"unknown token", post_json("/app/scans", upload_body("k"), {bearer("nobody")}), 401, ""},
      {"+json type",
       post("/app/scans", "application/vnd.quarn+json", upload_body("k"), {bearer(ada_)}), 200, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.result.status, c.status) << c.name;
    EXPECT_THAT(c.result.body, StartsWith(c.body_start)) << c.name;
    // Every string starts with "", so a row that expects no body needs this exact check.
    if (c.body_start.empty()) {
      EXPECT_EQ(c.result.body, "") << c.name;
    }
  }
  EXPECT_EQ(db_.value("SELECT scan_key FROM scans"), "k") << "only the accepted upload is stored";
  EXPECT_EQ(scans(), "1");
}

TEST_F(AppScans, KeysListOnlyTheCallersScans) {
  EXPECT_EQ(get("/app/scans/keys", {bearer(ada_)}).body, "[]");
  for (std::string_view id : {"1", "2"})
    EXPECT_EQ(post_json("/app/scans", upload_body(id), {bearer(ada_)}).status, 200);
  EXPECT_EQ(post_json("/app/scans", upload_body("1"), {bearer(bob_)}).status, 200);
  // Bob's first upload of "1" makes a row beside Ada's "1", and this repeat adds none: two rows
  // for Ada and one for Bob make 3.
  EXPECT_EQ(post_json("/app/scans", upload_body("1"), {bearer(bob_)}).status, 200);
  EXPECT_EQ(scans(), "3");

  HttpResult ada = get("/app/scans/keys", {bearer(ada_)});
  // Either order passes, so the test does not tie the route to a sort order.
  EXPECT_TRUE(ada.body == R"(["1","2"])" || ada.body == R"(["2","1"])") << ada.body;
  EXPECT_EQ(get("/app/scans/keys", {bearer(bob_)}).body, R"(["1"])");
  // The last entry carries Ada's live token, so the lower-case scheme alone causes its refusal.
  for (const std::vector<std::string>& headers :
       {std::vector<std::string>{}, {bearer("nobody")}, {"Authorization: bearer " + ada_}}) {
    HttpResult r = get("/app/scans/keys", headers);
    EXPECT_EQ(r.status, 401);
    EXPECT_EQ(r.body, "");
  }
}

// Scan ids are compared byte for byte: one that differs only by trailing spaces is another
// scan, and storing it leaves the first one as it was.
TEST_F(AppScans, IdsThatDifferOnlyByTrailingSpacesAreScansOfTheirOwn) {
  auto summary = [](int critical) {
    return R"("summary":{"critical":)" + std::to_string(critical) +
           R"(,"high":0,"medium":0,"low":0,"trackedFiles":9},)";
  };
  // "abc " is sent twice, with critical 2 and then 4, to show that a repeat finds its own row and
  // not that of "abc" or "abc  ".
  for (auto [id, critical] : {std::pair{"abc", 1}, {"abc ", 2}, {"abc  ", 3}, {"abc ", 4}}) {
    EXPECT_EQ(post_json("/app/scans", upload_body(id, summary(critical)), {bearer(ada_)}).status,
              200)
        << "[" << id << "]";
  }
  // The brackets make trailing spaces visible. Sorted by id, the row of "abc " is still second and
  // now holds 4, so the repeat updated it in place.
  EXPECT_EQ(db_.query("SELECT CONCAT('[', scan_key, ']'), critical FROM scans ORDER BY id"),
            (FreshDatabase::Rows{{"[abc]", "1"}, {"[abc ]", "4"}, {"[abc  ]", "3"}}));
  // Under a collation that ignores trailing spaces, this comparison would match all three rows.
  EXPECT_EQ(db_.value("SELECT COUNT(*) FROM scans WHERE scan_key = 'abc'"), "1");
  const std::string keys = get("/app/scans/keys", {bearer(ada_)}).body;
  // The closing quote is part of each search text, so "abc" cannot be found inside "abc ".
  for (const char* id : {R"("abc")", R"("abc ")", R"("abc  ")"})
    EXPECT_NE(keys.find(id), std::string::npos) << keys;
}

// The database would refuse a text longer than its column as a server error; the service
// refuses it first, as a body that does not fit, and names the field.
TEST_F(AppScans, TextsLongerThanTheirColumnsAreRefusedAndNamed) {
  // Widths count characters: "é" takes two bytes, "𝄞" four.
  auto text = [](std::string_view unit, std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += unit;
    return s;
  };
  // Replaces what stands between the quotes after the field's name, so "id" turns from k into the
  // value. The field must be one that upload_body writes as a string, and the value must need no
  // JSON escaping.
  auto with = [](std::string_view field, const std::string& value) {
    std::string body = upload_body("k");
    const std::string old = std::string(R"(")") + std::string(field) + R"(":")";
    std::size_t at = body.find(old) + old.size();
    return body.replace(at, body.find('"', at) - at, value);
  };
  struct Case {
    std::string field, column;
    std::size_t width;
  } cases[] = {{"id", "scan_key", 64},
               {"repoName", "repo_name", 255},
               {"repoPath", "repo_path", 1024},
               {"headBranch", "head_branch", 255}};
  for (const Case& c : cases) {
    // One character too many: for "id" that is 65 characters in 130 bytes.
    HttpResult over =
        post_json("/app/scans", with(c.field, text("é", c.width + 1)), {bearer(ada_)});
    EXPECT_EQ(over.status, 422) << c.field;
    EXPECT_EQ(over.body, "Failed to deserialize the JSON body into the target type: `" + c.field +
                             "` is longer than " + std::to_string(c.width) + " characters");
    // Only for a caller with a session: without one, 401 whatever the texts hold.
    EXPECT_EQ(post_json("/app/scans", with(c.field, text("a", c.width + 1))).status, 401)
        << c.field;

    // Exactly the full width must pass, even at four bytes a character: 1024 of them for repoPath
    // take 4096 bytes. A limit counted in bytes or in UTF-16 units would refuse it.
    const std::string full = text("𝄞", c.width);
    EXPECT_EQ(post_json("/app/scans", with(c.field, full), {bearer(ada_)}).status, 200) << c.field;
    // A text cut short would not match. The lookup goes by the tested column because the cases
    // after "id" all upload under the key "k" and overwrite one row.
    EXPECT_EQ(db_.value("SELECT COUNT(*) FROM scans WHERE " + c.column + " = '" + full + "'"), "1")
        << c.field << " stored whole";
  }
}

TEST_F(AppScans, StorageFailuresGive500OnUploadAndAnEmptyList) {
  // With a scan stored first, the empty list below must come from the failure and not from an
  // empty table.
  ASSERT_EQ(post_json("/app/scans", upload_body("1"), {bearer(ada_)}).status, 200);
  // Renaming the column breaks the statements that use scan_key but leaves the sessions table
  // alone, so the token is still accepted.
  db_.exec("ALTER TABLE scans CHANGE scan_key scan_key_gone VARCHAR(64)");
  HttpResult keys = get("/app/scans/keys", {bearer(ada_)});
  // Listing hides the failure behind an ordinary empty answer, while the upload below reports it,
  // so the caller learns that the scan was not stored.
  EXPECT_EQ(keys.status, 200);
  EXPECT_EQ(keys.body, "[]");
  EXPECT_EQ(post_json("/app/scans", upload_body("2"), {bearer(ada_)}).status, 500);
}

}  // namespace
}  // namespace quarn::test
