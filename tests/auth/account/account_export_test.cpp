// The account export over HTTP: the attachment, its exact pretty JSON, and what it never holds.
#include "auth/core/account_export.h"

#include <gmock/gmock.h>

#include "appapi/service_fixture.h"
#include "auth/core/credentials.h"
#include "auth/core/sessions.h"
#include "auth/db/scan_store.h"
#include "json/read.h"

namespace quarn::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;

class AccountExport : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    ada_ = account("Ada@X.org", "correct horse", "Ada \"A\" L");
    token_ = auth::issue_session(*state_, ada_).value();
  }
  // A report text as a MariaDB string literal's content.
  static std::string sql_text(std::string_view text) {
    std::string out;
    for (char c : text) {
      if (c == '\\' || c == '\'') out.push_back('\\');
      out.push_back(c);
    }
    return out;
  }
  void insert_scan(std::string_view key, int64_t scanned_at, std::string_view report) {
    db_.exec(
        "INSERT INTO scans (user_id, scan_key, repo_name, repo_path, head_branch, scanned_at, "
        "analyzed_commits, code_only, duration_ms, critical, high, medium, low, "
        "tracked_files, report_json, created_at) VALUES (" +
        std::to_string(ada_.id) + ", '" + std::string(key) +
        "', 'quarn', '/src/quarn', "
        "'main', " +
        std::to_string(scanned_at) + ", 42, 1, 1234, 1, 2, 3, 4, 10, '" + sql_text(report) +
        "', 1)");
  }

  db::UserRow ada_;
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

// A list of scans the database does not give is a failure, told as one: never a whole-looking
// backup with an empty list.
TEST_F(AccountExport, ScansThatCannotBeListedGiveNoBackup) {
  insert_scan("1699999990000", kStart - 100, "{}");
  db_.exec("RENAME TABLE scans TO scans_away");
  testing::internal::CaptureStderr();
  HttpResult r = get("/account/export", {cookie(token_)});
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(auth::export_account(*state_, ada_.id));
  db_.exec("RENAME TABLE scans_away TO scans");
  EXPECT_EQ(r.status, 503);
  EXPECT_EQ(r.header("Retry-After"), "5");
  EXPECT_EQ(r.header("Content-Disposition"), std::nullopt);
  EXPECT_THAT(r.body, HasSubstr("The export could not be assembled just now. Please try again."));
  EXPECT_THAT(log, HasSubstr("account export not begun: could not list the scans: "));
  EXPECT_THAT(log, HasSubstr("doesn't exist"));
  EXPECT_TRUE(auth::export_account(*state_, ada_.id));
}

// A stored report of `files` entries whose strings hold every character the layout must pass
// through untouched, in the compact form with sorted keys (as uploads store it).
std::string large_report(int files) {
  std::string text = R"({"files":[)";
  for (int i = 0; i < files; ++i) {
    if (i) text += ',';
    text += R"({"empty":{},"list":[],"n":)" + std::to_string(i) +
            R"(,"path":"src/{a,b}:[\"q\"]\\\u0001 é/f)" + std::to_string(i) + R"(.cpp"})";
  }
  text += R"(],"summary":{"x":1.5}})";
  return text;
}

// The document is sent in parts as the scans are read; its text is exactly that of the whole
// document written at once, whatever form the stored reports are in.
TEST_F(AccountExport, TheStreamedTextIsTheWholeDocumentWrittenAtOnce) {
  insert_scan("1", kStart - 10, large_report(8000));  // many parts, several slices
  insert_scan(
      "2", kStart - 20,
      R"( { "b" : [ 1 , 2.50, -0.0, 1e2, true, null, "\u00e9\/\"" ], "a": {"z":{}, "y":[ ]},)"
      R"( "a" : "repeated key, last kept" } )");
  insert_scan("3", kStart - 30, "[]");
  insert_scan("4", kStart - 40, "not json");
  insert_scan("5", kStart - 50, R"("a \" quoted {string}")");
  insert_scan("6", kStart - 60, "{\"long\":\"" + std::string(100 * 1024, 'x') + "\\\\\"}");
  // Read in slices of bytes: one ends inside a three-byte character, the next inside a four-byte
  // one, and the report ends where a slice does.
  constexpr std::size_t kSlice = auth::kExportReportSlice;
  std::string sliced = R"({"a":")";
  sliced.resize(kSlice - 1, 'x');
  sliced += "\u20ac";  // three bytes across the first slice's end
  sliced.resize(2 * kSlice - 2, 'y');
  sliced += "\U0001F600";  // four bytes across the second's
  sliced.resize(3 * kSlice - 2, 'z');
  sliced += R"("})";
  ASSERT_EQ(sliced.size(), 3 * kSlice);
  insert_scan("7", kStart - 70, sliced);
  std::optional<json::Value> document = auth::export_account(*state_, ada_.id);
  ASSERT_TRUE(document);
  const std::string whole = json::to_pretty_json(*document);
  // The rows were stored without the size of their reports: the first export measures them and
  // keeps the sizes of those stored in the form it writes, the second goes by those.
  for (int round = 0; round < 2; ++round) {
    HttpResult r = get("/account/export", {cookie(token_)});
    EXPECT_EQ(r.header("Content-Length"), std::to_string(whole.size()));
    const std::string& streamed = r.body;
    EXPECT_EQ(streamed.size(), whole.size());
    EXPECT_TRUE(streamed == whole)
        << "the first difference at byte "
        << std::mismatch(streamed.begin(), streamed.end(), whole.begin(), whole.end()).first -
               streamed.begin();
  }
  EXPECT_EQ(db_.value("SELECT GROUP_CONCAT(scan_key ORDER BY scan_key) FROM scans WHERE "
                      "report_layout_bytes IS NOT NULL"),
            "1,3,5,6,7");
}

// The export's own database connection (the one in a snapshot), ended as a lost connection
// or a server that went away would end it.
void kill_export_connection(FreshDatabase& db) {
  const std::string id = db.value(
      "SELECT p.ID FROM information_schema.PROCESSLIST p JOIN information_schema.INNODB_TRX t "
      "ON t.trx_mysql_thread_id = p.ID WHERE p.DB = DATABASE()");
  ASSERT_FALSE(id.empty()) << "no export holds a snapshot";
  db.exec("KILL CONNECTION " + id);
}

// The export is one snapshot: scans stored again or deleted while it is sent come out as they
// were when it began, and its length, given first, holds (over HTTP/1.0 too, where it is the
// only sign of a whole answer). The scans are read as the client takes them: once the export's
// database connection is gone, what the client had not yet taken never comes.
TEST_F(AccountExport, AnExportIsOneSnapshotReadAsTheClientTakesIt) {
  const std::string report = large_report(6000);  // about 1 MiB, several once laid out
  records::UploadScan upload;
  upload.repo_name = upload.repo_path = upload.head_branch = "r";
  upload.report = json::parse(report).value();
  for (int i = 0; i < 12; ++i) {
    upload.id = std::to_string(100 + i);
    upload.scanned_at = kStart - i;
    ASSERT_TRUE(db::store_scan(*state_->pool, ada_.id, upload, kStart).ok());
  }
  std::optional<json::Value> document = auth::export_account(*state_, ada_.id);
  ASSERT_TRUE(document);
  const std::string whole = json::to_pretty_json(*document);
  for (const char* version : {"HTTP/1.1", "HTTP/1.0"}) {
    SCOPED_TRACE(version);
    RawConnection raw(port_, {.receive_buffer = 16 * 1024});
    raw.send_all("GET /account/export " + std::string(version) +
                 "\r\nHost: x\r\nConnection: close\r\n" + cookie(token_) + "\r\n\r\n");
    std::string received = raw.read_until("\r\n\r\n", 10s);
    ASSERT_TRUE(received.starts_with(std::string(version) + " 200 ")) << received;
    EXPECT_THAT(received, HasSubstr("\r\nContent-Length: " + std::to_string(whole.size())));
    // Meanwhile the user uploads the newest scan again, larger, and the oldest goes.
    records::UploadScan again = upload;
    again.id = "100";
    again.scanned_at = kStart;
    again.report = json::parse(large_report(9000)).value();
    ASSERT_TRUE(db::store_scan(*state_->pool, ada_.id, again, kStart).ok());
    db_.exec("DELETE FROM scans WHERE scan_key = '111'");
    bool closed = false;
    received += raw.read_all(60s, &closed);
    EXPECT_TRUE(closed);
    const std::string body = received.substr(received.find("\r\n\r\n") + 4);
    EXPECT_EQ(body.size(), whole.size());
    EXPECT_TRUE(body == whole);
    // Its snapshot ended, the export's connection serves the next one (the second round's).
    EXPECT_EQ(state_->pool->stats().kept_outside, 1u);
    // Back as it was, for the next round.
    ASSERT_TRUE(db::store_scan(
                    *state_->pool, ada_.id,
                    [&] {
                      records::UploadScan first = upload;
                      first.id = "100";
                      first.scanned_at = kStart;
                      return first;
                    }(),
                    kStart)
                    .ok());
    upload.id = "111";
    upload.scanned_at = kStart - 11;
    ASSERT_TRUE(db::store_scan(*state_->pool, ada_.id, upload, kStart).ok());
  }

  RawConnection raw(port_, {.receive_buffer = 16 * 1024});
  raw.send_all("GET /account/export HTTP/1.1\r\nHost: x\r\n" + cookie(token_) + "\r\n\r\n");
  std::string received = raw.read_until("\r\n\r\n", 10s);
  ASSERT_TRUE(received.starts_with("HTTP/1.1 200 ")) << received;
  kill_export_connection(db_);
  received += raw.read_all(60s);
  // Whatever the system's buffers held in flight (a few megabytes), most of it was never read.
  EXPECT_LT(received.size(), whole.size() / 2);
}

// The export's length comes first, also to a client of HTTP/1.0 (a proxy's default towards its
// upstream): one cut off later by a storage failure ends short of it, never as if whole, and the
// log says why.
TEST_F(AccountExport, OverHttp10TheLengthComesFirstAndACutExportEndsShortOfIt) {
  const std::string report = large_report(6000);
  for (int i = 0; i < 12; ++i) insert_scan(std::to_string(100 + i), kStart - i, report);
  std::optional<json::Value> document = auth::export_account(*state_, ada_.id);
  ASSERT_TRUE(document);
  const std::string whole = json::to_pretty_json(*document);
  const std::string request = "GET /account/export HTTP/1.0\r\n" + cookie(token_) + "\r\n\r\n";
  const std::string length = "\r\nContent-Length: " + std::to_string(whole.size()) + "\r\n";

  RawConnection complete(port_);
  complete.send_all(request);
  const std::string answer = complete.read_all(60s);
  const std::size_t body = answer.find("\r\n\r\n") + 4;
  EXPECT_TRUE(answer.starts_with("HTTP/1.0 200 ")) << answer.substr(0, 300);
  EXPECT_NE(answer.substr(0, body).find(length), std::string::npos) << answer.substr(0, body);
  EXPECT_TRUE(answer.substr(body) == whole) << answer.size() - body << " of " << whole.size();

  testing::internal::CaptureStderr();
  RawConnection raw(port_, {.receive_buffer = 16 * 1024});
  raw.send_all(request);
  std::string received = raw.read_until("\r\n\r\n", 30s);
  ASSERT_TRUE(received.starts_with("HTTP/1.0 200 ")) << received;
  EXPECT_NE(received.find(length), std::string::npos) << received;
  // The storage fails while the client is still taking the first scans.
  kill_export_connection(db_);
  bool closed = false;
  received += raw.read_all(60s, &closed);
  EXPECT_TRUE(closed);
  EXPECT_LT(received.size() - (received.find("\r\n\r\n") + 4), whole.size());
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, HasSubstr("answer cut off after "));
  EXPECT_THAT(log, HasSubstr(" bytes: account export: could not read scan "));
}

}  // namespace
}  // namespace quarn::test
