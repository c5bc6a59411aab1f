// The account export over HTTP: the attachment, its exact pretty JSON, and what it never holds.
#include <gmock/gmock.h>

#include "appapi/service_fixture.h"
#include "auth/core/credentials.h"
#include "auth/core/sessions.h"

namespace quarn::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class AccountExport : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    ada_ = account("Ada@X.org", "correct horse", "Ada \"A\" L");
    token_ = auth::issue_session(*state_, ada_).value();
  }
  void insert_scan(std::string_view key, int64_t scanned_at, std::string_view report) {
    db_.exec(
        "INSERT INTO scans (user_id, scan_key, repo_name, repo_path, head_branch, scanned_at, "
        "analyzed_commits, code_only, duration_ms, critical, high, medium, low, "
        "tracked_files, report_json, created_at) VALUES (" +
        std::to_string(ada_.id) + ", '" + std::string(key) +
        "', 'quarn', '/src/quarn', "
        "'main', " +
        std::to_string(scanned_at) + ", 42, 1, 1234, 1, 2, 3, 4, 10, '" + std::string(report) +
        "', 1)");
  }

  auth::UserRow ada_;
  std::string token_;
};

TEST_F(AccountExport, TheDocumentIsPrettySortedAtEveryLevelAndNewestFirst) {
  insert_scan(
      "1699999990000", kStart - 100,
      R"({"repoPath":"/src/quarn","files":[{"z":1,"a":{"y":true,"b":null}}],"big":18446744073709551615,"neg":-3,"f":2.5})");
  insert_scan("1699999995000", kStart - 50, "{damaged");
  HttpResult r = get("/account/export", {cookie(token_)});
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(r.header("Content-Disposition"), R"(attachment; filename="quarn-trovik-export.json")");
  const std::string account = R"({
  "account": {
    "avatarUrl": null,
    "createdAt": 1700000000,
    "displayName": "Ada \"A\" L",
    "email": "Ada@X.org",
    "emailConfirmedAt": null,
    "lastLoginAt": 1700000000,
    "signInMethod": "local"
  },
  "exportedAt": 1700000000,
  "note": "Repository contents are never uploaded. Each report holds file paths and statistics derived from your Git history.",
  "scans": [)";
  const std::string scan_fields = R"(
      "analyzedCommits": 42,
      "codeOnly": true,
      "durationMs": 1234,
      "headBranch": "main",)";
  EXPECT_EQ(r.body, account + R"(
    {)" + scan_fields + R"(
      "id": "1699999995000",
      "repoName": "quarn",
      "repoPath": "/src/quarn",
      "report": null,
      "scannedAt": 1699999950
    },
    {)" + scan_fields + R"(
      "id": "1699999990000",
      "repoName": "quarn",
      "repoPath": "/src/quarn",
      "report": {
        "big": 18446744073709551615,
        "f": 2.5,
        "files": [
          {
            "a": {
              "b": null,
              "y": true
            },
            "z": 1
          }
        ],
        "neg": -3,
        "repoPath": "/src/quarn"
      },
      "scannedAt": 1699999900
    }
  ]
})");
}

TEST_F(AccountExport, NeitherThePasswordHashNorAnyTokenIsExported) {
  db_.exec("UPDATE users SET google_sub = 'g-secret-sub' WHERE id = " + std::to_string(ada_.id));
  const std::string body = get("/account/export", {cookie(token_)}).body;
  EXPECT_THAT(body, HasSubstr(R"("scans": [])"));
  for (const std::string& hidden :
       {*ada_.password_hash, std::string("$argon2"), token_, auth::hash_token(token_),
        std::string("g-secret-sub"), std::string("ada@x.org")}) {
    EXPECT_THAT(body, Not(HasSubstr(hidden))) << hidden;
  }
}

TEST_F(AccountExport, AGoogleAccountShowsItsMethodAndConfirmation) {
  db_.exec(
      "UPDATE users SET provider = 'google', password_hash = NULL, avatar_url = 'https://p/a.png', "
      "email_verified_at = 1600000000");
  const std::string body = get("/account/export", {cookie(token_)}).body;
  EXPECT_THAT(body, HasSubstr(R"("avatarUrl": "https://p/a.png",)"));
  EXPECT_THAT(body, HasSubstr(R"("emailConfirmedAt": 1600000000,)"));
  EXPECT_THAT(body, HasSubstr(R"("signInMethod": "google")"));
}

TEST_F(AccountExport, WithoutASessionTheVisitorIsSentToSignIn) {
  for (const std::vector<std::string>& headers :
       {std::vector<std::string>{}, {cookie("no-such-session")}}) {
    HttpResult r = get("/account/export", headers);
    EXPECT_EQ(r.status, 303);
    EXPECT_EQ(r.header("Location"), "/login");
    EXPECT_EQ(r.body, "");
  }
}

}  // namespace
}  // namespace quarn::test
