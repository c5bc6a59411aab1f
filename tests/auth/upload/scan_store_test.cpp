// The scans table through its queries, against the real database.
#include "auth/db/scan_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "auth/core/accounts.h"
#include "core/core_db_fixture.h"
#include "json/read.h"
#include "json/value.h"
#include "wait/eventually.h"

namespace quarn::auth {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// Gives the tests two accounts in one database, so that each query can be shown to keep one user's
// rows apart from the other's. Tests go through pool() for the store's own functions and through
// db_ for direct SQL.
class ScanStore : public CoreDb {
 protected:
  // The base must run first because state_ is used right after it. A failed assertion here leaves
  // SetUp before the null pointer is used, and GoogleTest then skips the test body.
  void SetUp() override {
    CoreDb::SetUp();
    ASSERT_NE(state_, nullptr);
    ada_ = register_user(*state_, "ada@x.org", "password", "Ada").value().id;
    bob_ = register_user(*state_, "bob@x.org", "password", "Bob").value().id;
  }
  // Builds an upload from fixed values, varying the key, scan time and report. Later tests rely on
  // the fixed ones: path /home/r, duration 99, code_only true and five tracked files.
  static records::UploadScan scan(std::string key, int64_t scanned_at,
                                  std::string_view report = "{}") {
    records::UploadScan s{std::move(key), "repo",     "/home/r",
                          "main",         scanned_at, 10,
                          true,           99,         records::UploadSummary{1, 2, 3, 4, 5}};
    // The report goes in as a parsed value rather than as raw text, so what is stored is that
    // value written out again. The text must be valid JSON, since value() is called on the result
    // unchecked.
    s.report = json::parse(report).value();
    return s;
  }
  db::Pool& pool() { return *state_->pool; }

  uint64_t ada_ = 0;
  uint64_t bob_ = 0;
};

TEST_F(ScanStore, ReuploadReplacesEverythingButKeysAndCreationTime) {
  ASSERT_TRUE(
      db::store_scan(pool(), ada_, scan("k1", 100, R"({"b":{"d":1,"c":2},"a":[1.50]})"), 1000));
  // Keys are sorted at both levels, and 1.50 is written as 1.5.
  EXPECT_EQ(db_.value("SELECT report_json FROM scans"), R"({"a":[1.5],"b":{"c":2,"d":1}})");

  // Apart from the key, each field differs from the first upload, so a column left out of the
  // update would show its old value in the row.
  records::UploadScan second{"k1",  "renamed", "/elsewhere",
                             "dev", 200,       11,
                             false, 7,         records::UploadSummary{9, 8, 7, 6, 50}};
  // A JSON null, expected in the column as the text "null".
  second.report = json::Value(nullptr);
  ASSERT_TRUE(db::store_scan(pool(), ada_, second, 2000));
  auto rows = db_.query(
      "SELECT user_id, scan_key, repo_name, repo_path, head_branch, scanned_at, analyzed_commits, "
      "code_only, duration_ms, critical, high, medium, low, tracked_files, report_json, "
      "created_at FROM scans");
  ASSERT_EQ(rows.size(), 1u);
  // Cells are compared as text, in the order of the SELECT, so false reads as "0". The last cell
  // is still 1000, although the second store passed 2000: the creation time belongs to the first
  // upload.
  std::vector<test::FreshDatabase::Cell> expected = {std::to_string(ada_),
                                                     "k1",
                                                     "renamed",
                                                     "/elsewhere",
                                                     "dev",
                                                     "200",
                                                     "11",
                                                     "0",
                                                     "7",
                                                     "9",
                                                     "8",
                                                     "7",
                                                     "6",
                                                     "50",
                                                     "null",
                                                     "1000"};
  EXPECT_EQ(rows[0], expected);

  // The same key under another account is a row of its own.
  ASSERT_TRUE(db::store_scan(pool(), bob_, scan("k1", 300), 3000));
  // Two rows now share the key "k1", one for each user, so the key is unique per account and not
  // across the table.
  EXPECT_EQ(count("scans"), "2");
  EXPECT_THAT(db::list_scan_keys(pool(), ada_), ElementsAre("k1"));
}

// A report read from an upload body is stored written out again as a parsed value would be;
// one already in that form is stored as the very bytes received.
TEST_F(ScanStore, StoredReportIsTheReportWrittenOutAgain) {
  // The first text has a repeated key, odd number spellings and escapes; the second is already
  // compact and sorted. The third adds outer spaces, an integer one past the unsigned 64-bit range
  // and a surrogate pair; the last is a bare null.
  const std::string reports[] = {
      R"({"b":{"d":1,"c":2},"a":[1.50,1e5,-0],"b":{"z":"\u00e9\/"}})",
      R"({"a":[true,false,null],"b":{"c":"d\u0000\n\"\\"},"e":-0.5,"f":100.0,"g":"é ✓ 😀"})",
      " [ 18446744073709551616 , \"\\ud83d\\ude00\" ] ",
      "null",
  };
  int n = 0;
  for (const std::string& report : reports) {
    // The body is joined from raw text so that the report reaches the reader in its original
    // spelling; building it from a parsed value would tidy it first. The ids run from r1 to r4, so
    // no report overwrites another.
    auto upload = json::from_text<records::UploadScan>(
        R"({"id":"r)" + std::to_string(++n) +
            R"(","repoName":"r","repoPath":"/r","headBranch":"b","scannedAt":1,)"
            R"("analyzedCommits":1,"codeOnly":true,"durationMs":1,)"
            R"("summary":[1,2,3,4,5],"report":)" +
            report + "}",
        records::read_upload_scan);
    ASSERT_TRUE(upload.ok()) << upload.error().text();
    ASSERT_TRUE(db::store_scan(pool(), ada_, *upload, 1));
    auto row = db::find_user_scan(pool(), ada_, "r" + std::to_string(n));
    ASSERT_TRUE(row.has_value());
    // The expected text comes from parsing and writing the same report directly, so the upload
    // path and the plain JSON path must agree byte for byte.
    EXPECT_EQ(row->report_json, json::to_json(json::parse(report).value())) << report;
  }
}

TEST_F(ScanStore, ReadsBelongToTheirUserAndTakeTheKeyExactly) {
  EXPECT_TRUE(db::list_scan_keys(pool(), ada_).empty());
  EXPECT_TRUE(db::list_user_scans(pool(), ada_).empty());
  EXPECT_EQ(db::find_user_scan(pool(), ada_, "k1"), std::nullopt);

  // Stored in neither time order nor key order, so the newest-first check below cannot pass by
  // accident: insertion gives old, new, mid and sorting by key gives mid, new, old.
  ASSERT_TRUE(db::store_scan(pool(), ada_, scan("old", 100), 1));
  ASSERT_TRUE(db::store_scan(pool(), ada_, scan("new", 300), 1));
  ASSERT_TRUE(db::store_scan(pool(), ada_, scan("mid", 200, R"({"x":"é"})"), 1));
  ASSERT_TRUE(db::store_scan(pool(), bob_, scan("bobs", 400), 1));

  // The keys may come in any order; only list_user_scans is held to newest first.
  EXPECT_THAT(db::list_scan_keys(pool(), ada_), UnorderedElementsAre("old", "new", "mid"));
  std::vector<std::string> newest_first;
  for (const db::ScanSummaryRow& row : db::list_user_scans(pool(), ada_)) {
    newest_first.push_back(row.scan_key);
    EXPECT_EQ(row.tracked_files, 5u);
    EXPECT_TRUE(row.code_only);
  }
  EXPECT_THAT(newest_first, ElementsAre("new", "mid", "old"));

  auto mid = db::find_user_scan(pool(), ada_, "mid");
  ASSERT_TRUE(mid.has_value());
  EXPECT_EQ(mid->repo_path, "/home/r");
  EXPECT_EQ(mid->duration_ms, 99u);
  EXPECT_EQ(mid->report_json, R"({"x":"é"})");
  // A different case, a leading space and another user's key must all miss. A comparison that
  // ignored case would wrongly find "mid" for "MID".
  for (std::string_view other : {"MID", " mid", "bobs"})
    EXPECT_EQ(db::find_user_scan(pool(), ada_, other), std::nullopt) << other;
}

// A small report is read beside a crowd's large ones, not behind them: with every connection of
// the large reports held and a large read waiting, the small one is read at once. A large report,
// and one whose size was never kept, are read whole.
TEST_F(ScanStore, SmallReportsAreNotKeptBehindLargeOnes) {
  // With its two quotes the stored JSON is kSmallReport + 2 bytes long, which puts it past the
  // limit.
  const std::string large_text(db::kSmallReport, 'x');
  ASSERT_TRUE(db::store_scan(pool(), ada_, scan("large", 1, "\"" + large_text + "\""), 1));
  ASSERT_TRUE(db::store_scan(pool(), ada_, scan("small", 2, R"({"s":[1,2]})"), 1));
  ASSERT_TRUE(db::store_scan(pool(), ada_, scan("unsized", 3, R"({"u":1})"), 1));
  // Set by direct SQL to get a row whose size is unknown, which must still be readable.
  db_.exec("UPDATE scans SET report_layout_bytes = NULL WHERE scan_key = 'unsized'");

  std::vector<db::Lease> crowd;
  // Takes as many heavy leases as the pool allows, so the next request in that lane has to wait.
  // They are held for bob, while the reads under test are ada's.
  for (std::size_t i = 0; i < pool().settings().heavy_connections; ++i) {
    auto lease = pool().acquire(db::Lane::heavy, db::account_party(bob_));
    ASSERT_TRUE(lease.ok());
    crowd.push_back(std::move(*lease));
  }
  // Folds key and report size into one string, or "none" if nothing was read, so a single
  // comparison covers all outcomes.
  auto read = [&](const char* key) {
    auto row = db::find_user_scan(pool(), ada_, key);
    return row ? row->scan_key + ":" + std::to_string(row->report_json.size()) : "none";
  };
  std::latch crowd_done(1);
  // This request blocks while the crowd holds its leases. Once granted, the lease is kept until
  // the latch opens.
  std::jthread crowd_read([&] {
    auto lease = pool().acquire(db::Lane::heavy, db::account_party(bob_));
    crowd_done.wait();
  });
  // The small read proves something only once the large request is really queued, so the test
  // waits for the pool to report it.
  ASSERT_TRUE(test::eventually([&] { return pool().stats().waiting == 1; }));
  // Had it waited for a large one, it would wait until its time-out.
  EXPECT_EQ(read("small"), "small:11");
  // The order matters: giving back one lease lets the thread's request through, opening the latch
  // lets it finish, and only then can the join return. The remaining leases are freed before the
  // large read, which needs that lane.
  crowd.pop_back();
  crowd_done.count_down();
  crowd_read.join();
  crowd.clear();
  EXPECT_EQ(read("large"), "large:" + std::to_string(large_text.size() + 2));
  EXPECT_EQ(read("unsized"), "unsized:7");
}

TEST_F(ScanStore, StorageFailuresReadAsNothingAndFailTheStore) {
  // A key longer than its column is refused by the database, not cut short.
  EXPECT_FALSE(db::store_scan(pool(), ada_, scan(std::string(65, 'k'), 1), 1));
  // No row at all, so the long key was not stored in a shortened form either.
  EXPECT_EQ(count("scans"), "0");

  ASSERT_TRUE(db::store_scan(pool(), ada_, scan("k1", 1), 1));
  // The row for "k1" still exists, but queries naming scan_key now fail. The empty results below
  // therefore come from the failure and not from an empty table.
  db_.exec("ALTER TABLE scans CHANGE scan_key scan_key_gone VARCHAR(64)");
  EXPECT_TRUE(db::list_scan_keys(pool(), ada_).empty());
  EXPECT_TRUE(db::list_user_scans(pool(), ada_).empty());
  EXPECT_EQ(db::find_user_scan(pool(), ada_, "k1"), std::nullopt);
  EXPECT_FALSE(db::store_scan(pool(), ada_, scan("k2", 1), 1));
}

}  // namespace
}  // namespace quarn::auth
