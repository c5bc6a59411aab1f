// Reading the scan upload body, and the compact sorted form its report is stored in.
#include "auth/records/scan_upload.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "json/read.h"
#include "json/value.h"

namespace quarn::auth {
namespace {

using ::testing::HasSubstr;

Result<records::UploadScan, json::Error> read(std::string_view text) {
  return json::from_text<records::UploadScan>(text, records::read_upload_scan);
}

// The view returned by stored_text may point into the local storage, so it is copied into a string
// before that local goes away.
std::string stored(const records::UploadReport& report) {
  std::string storage;
  return std::string(report.stored_text(storage));
}

// Has "contributors" besides the five fields that are read, so unknown keys inside the summary are
// exercised as well.
constexpr std::string_view kSummary =
    R"({"critical":1,"high":2,"medium":3,"low":4,"trackedFiles":50,"contributors":7})";

// A body as the desktop program sends it (repoPath before repoName, an unknown topHotspots),
// with the raw value of `key` replaced by `value`, or a raw member appended when `key` is new.
std::string body(std::string_view key = {}, std::string_view value = {}) {
  // Values are raw JSON, so strings bring their own quotes. A vector of pairs keeps the members in
  // this order, which a sorted map would not.
  std::vector<std::pair<std::string, std::string>> members = {{"id", R"("1700000000123")"},
                                                              {"repoPath", R"("/w/r")"},
                                                              {"repoName", R"("r")"},
                                                              {"topHotspots", R"([{"path":"a"}])"},
                                                              {"headBranch", R"("main")"},
                                                              {"scannedAt", "1700000000"},
                                                              {"analyzedCommits", "42"},
                                                              {"codeOnly", "true"},
                                                              {"durationMs", "1234"},
                                                              {"summary", std::string(kSummary)},
                                                              {"report", "{}"}};
  bool replaced = false;
  for (auto& [k, v] : members) {
    if (k == key) v = value, replaced = true;
  }
  // With the default empty key nothing is appended and the body stays as listed above.
  if (!key.empty() && !replaced) members.emplace_back(key, value);
  std::string out = "{";
  // The length is 1 while only the opening brace is there, so the comma is left out before the
  // first member. Values are pasted in unchecked, which the refusal cases use: a value of
  // true,"codeOnly":false yields a second codeOnly member.
  for (const auto& [k, v] : members) out += (out.size() > 1 ? ",\"" : "\"") + k + "\":" + v;
  return out + "}";
}

TEST(ScanUpload, ReadsEveryStoredFieldInAnyKeyOrderAndSkipsUnknownKeys) {
  // The report's keys are given as b, then a, to show that the stored text has them sorted.
  auto scan = read(body("report", R"({"b":1,"a":[true,null]})"));
  ASSERT_TRUE(scan.ok()) << scan.error().text();
  EXPECT_EQ(scan->id, "1700000000123");
  EXPECT_EQ(scan->repo_name, "r");
  EXPECT_EQ(scan->repo_path, "/w/r");
  EXPECT_EQ(scan->head_branch, "main");
  EXPECT_EQ(scan->scanned_at, 1700000000);
  EXPECT_EQ(scan->analyzed_commits, 42u);
  EXPECT_TRUE(scan->code_only);
  EXPECT_EQ(scan->duration_ms, 1234u);
  EXPECT_EQ(scan->summary.critical, 1u);
  EXPECT_EQ(scan->summary.high, 2u);
  EXPECT_EQ(scan->summary.medium, 3u);
  EXPECT_EQ(scan->summary.low, 4u);
  EXPECT_EQ(scan->summary.tracked_files, 50u);
  EXPECT_EQ(stored(scan->report), R"({"a":[true,null],"b":1})");
}

TEST(ScanUpload, ReadsTheArrayLayoutInDeclarationOrder) {
  // Fields go by position here, with the name before the path, although the object body above
  // sends the path first. The negative time shows a signed field, and 4294967295 is the largest
  // unsigned 32-bit value, still accepted for the commit count.
  auto scan = read(R"(["k","name","/p","dev",-5,4294967295,false,0,[9,8,7,6,5],null])");
  ASSERT_TRUE(scan.ok()) << scan.error().text();
  EXPECT_EQ(scan->repo_name, "name");
  EXPECT_EQ(scan->repo_path, "/p");
  EXPECT_EQ(scan->scanned_at, -5);
  EXPECT_EQ(scan->analyzed_commits, 4294967295u);
  EXPECT_EQ(scan->summary.tracked_files, 5u);
  EXPECT_EQ(stored(scan->report), "null");
}

TEST(ScanUpload, RefusesBodiesThatDoNotFitWithTheFirstProblem) {
  // Several cases sit just past a limit: 4294967296 is one more than 32 unsigned bits hold, and
  // 9223372036854775808 one more than a signed 64-bit number holds. Those are invalid values,
  // while 1.0 for an integer field is an invalid type. The summary with two "low" members also
  // lacks other fields, but the duplicate is met first and is what gets reported.
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {body("summary", R"({"critical":1,"high":2,"medium":3,"low":4})"),
       "missing field `trackedFiles`"},
      {body("codeOnly", "true,\"codeOnly\":false"), "duplicate field `codeOnly`"},
      {body("summary", R"({"low":1,"low":2})"), "duplicate field `low`"},
      {body("id", "1700000000123"), "invalid type"},
      {body("analyzedCommits", "4294967296"), "invalid value"},
      {body("analyzedCommits", "-1"), "invalid value"},
      {body("durationMs", "1.0"), "invalid type"},
      {body("scannedAt", "9223372036854775808"), "invalid value"},
      {body("summary", "[1,2,3]"),
       "invalid length 3, expected struct UploadSummary with 5 elements"},
      {body("summary", "7"), "expected struct UploadSummary"},
      {R"(["k","n","/p","b",1,1,true,1,[1,2,3,4,5]])",
       "invalid length 9, expected struct UploadScan with 10 elements"},
      {R"("a scan")", "expected struct UploadScan"},
      {R"({"id":"k","repoName":"r","repoPath":"/p","headBranch":"b","scannedAt":1,)"
       R"("analyzedCommits":1,"codeOnly":true,"durationMs":1,"summary":[1,2,3,4,5]})",
       "missing field `report`"},
  };
  for (const Case& c : cases) {
    auto scan = read(c.text);
    // Must stop the test on failure, because the next line reads error(), which needs a failed
    // result. The body is printed to show which case it was.
    ASSERT_FALSE(scan.ok()) << c.text;
    // Matches part of the message, so a case can name just the words that matter to it.
    EXPECT_THAT(scan.error().message, HasSubstr(c.message)) << c.text;
  }
}

TEST(ScanUpload, ReportIsStoredCompactWithSortedKeysWhateverItsSpelling) {
  // Mixes spaces, a line break, unsorted keys, escapes and a repeated "k", so each rule of the
  // stored form has something to change.
  const std::string report = R"({ "z" : [ 1.50 , 1.5E0 , 3 , 3.0, -0.25 ],
      "a\u00e9" : "caf\u00e9 \/ \"q\" \t",
      "m" : { "k" : 1, "b" : {"y": null, "x": false}, "k" : 2 },
      "big" : 18446744073709551615, "neg" : -9223372036854775808, "huge": 18446744073709551616 })";
  auto scan = read(body("report", report));
  ASSERT_TRUE(scan.ok()) << scan.error().text();
  EXPECT_EQ(stored(scan->report),
            "{\"a\xC3\xA9\":\"caf\xC3\xA9 / \\\"q\\\" \\t\","
            "\"big\":18446744073709551615,\"huge\":1.8446744073709552e+19,"
            "\"m\":{\"b\":{\"x\":false,\"y\":null},\"k\":2},"
            "\"neg\":-9223372036854775808,"
            "\"z\":[1.5,1.5,3,3.0,-0.25]}");
}

}  // namespace
}  // namespace quarn::auth
