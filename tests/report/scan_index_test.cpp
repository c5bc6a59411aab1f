#include "report/scan_index.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fixtures.h"
#include "json/read.h"
#include "json/value.h"

namespace quarn::report {
namespace {

std::vector<ScanEntry> two_entries() {
  Report windows = test::sample_report(4);
  windows.repo_path = "C:\\Users\\ann\\widget\\";
  Report empty = test::sample_report(0);
  return {make_scan_entry(windows, "1700000000123", 1700000000, true),
          make_scan_entry(empty, "1699999000000", 1699999000, false)};
}

TEST(ScanIndex, RepoNameIsTheLastNonEmptyComponent) {
  const std::pair<const char*, const char*> cases[] = {
      {"/home/ann/widget", "widget"},
      {"C:\\Users\\ann\\widget", "widget"},
      {"C:\\Users/ann\\w//", "w"},
      {"widget", "widget"},
      {"/", "/"},
      {"\\/\\", "\\/\\"},
      {"", ""},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(repo_name_of(path), name) << path;
}

TEST(ScanIndex, EntryCopiesTheReportAndPreviewsAtMostThreeFiles) {
  const Report report = test::sample_report(5);
  const ScanEntry entry = make_scan_entry(report, "42", 7, false);
  EXPECT_EQ(entry.id, "42");
  EXPECT_EQ(entry.repo_name, "widget");
  EXPECT_EQ(entry.scanned_at, 7);
  EXPECT_FALSE(entry.code_only);
  EXPECT_EQ(entry.summary, report.summary);
  EXPECT_EQ(entry.duration_ms, report.duration_ms);
  ASSERT_EQ(entry.top_hotspots.size(), 3u);
  EXPECT_EQ(entry.top_hotspots[2],
            (HotspotPreview{"src/module_3.cpp", report.files[2].severity, 92.5}));
  EXPECT_EQ(make_scan_entry(test::sample_report(2), "1", 1, true).top_hotspots.size(), 2u);
  EXPECT_TRUE(make_scan_entry(test::sample_report(0), "1", 1, true).top_hotspots.empty());
}

TEST(ScanIndex, IndentedIndexIsExactAndReadsBack) {
  const std::vector<ScanEntry> entries = two_entries();
  const std::string pretty = scan_entries_to_pretty_json(entries);
  EXPECT_EQ(pretty, test::golden("index_two_entries.json", pretty));
  auto read = scan_entries_from_json(pretty);
  ASSERT_TRUE(read.ok()) << read.error().text();
  EXPECT_EQ(*read, entries);

  EXPECT_EQ(scan_entries_to_pretty_json({}), "[]");
  auto none = scan_entries_from_json("[]");
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
}

TEST(ScanIndex, CompactListIsTheEntriesJoined) {
  const std::vector<ScanEntry> entries = two_entries();
  const std::string list = scan_entries_to_json(entries);
  EXPECT_EQ(list,
            "[" + scan_entry_to_json(entries[0]) + "," + scan_entry_to_json(entries[1]) + "]");
  EXPECT_EQ(scan_entry_to_json(entries[1]),
            "{\"id\":\"1699999000000\",\"repoPath\":\"/home/ann/projects/widget\","
            "\"repoName\":\"widget\",\"headBranch\":\"main\",\"scannedAt\":1699999000,"
            "\"analyzedCommits\":1234,\"codeOnly\":false,\"durationMs\":1250,"
            "\"summary\":{\"trackedFiles\":0,\"critical\":0,\"high\":0,\"medium\":0,\"low\":0,"
            "\"contributors\":17,\"bugfixCommits\":150,\"bugfixRatio\":0.125,"
            "\"mergeCommits\":40,\"conflictedMerges\":6,\"testedChanges\":90,"
            "\"measuredChanges\":300,\"knowledgeRiskFiles\":4},\"topHotspots\":[]}");
  EXPECT_EQ(scan_entries_to_json({}), "[]");
  auto read = scan_entries_from_json(list);
  ASSERT_TRUE(read.ok()) << read.error().text();
  EXPECT_EQ(*read, entries);
}

TEST(ScanIndex, ValueFormHasSortedKeys) {
  const ScanEntry entry = two_entries()[0];
  json::Value value = scan_entry_to_value(entry);
  std::vector<std::string> keys;
  for (const auto& [key, member] : value.as_object()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"analyzedCommits", "codeOnly", "durationMs",
                                            "headBranch", "id", "repoName", "repoPath", "scannedAt",
                                            "summary", "topHotspots"}));
  // The value form holds the same values as the compact text, backslashes included.
  auto parsed = json::parse(scan_entry_to_json(entry));
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(*parsed, value);

  value.as_object().set("report", json::Value(json::Object{}));
  const std::string text = json::to_json(value);
  EXPECT_NE(text.find("\"repoPath\":\"C:\\\\Users\\\\ann\\\\widget\\\\\",\"report\":{},"
                      "\"scannedAt\":"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("{\"path\":\"src/module_1.cpp\",\"riskScore\":97.5,\"severity\":"
                      "\"critical\"}"),
            std::string::npos)
      << text;
}

TEST(ScanIndex, ReadingRefusesFaultyEntries) {
  const json::Value valid = scan_entry_to_value(two_entries()[0]);
  const auto index_with = [&](const char* key, std::optional<json::Value> replacement) {
    json::Value entry = valid;
    if (replacement) {
      entry.as_object().set(key, *replacement);
    } else {
      entry.as_object().erase(key);
    }
    return json::to_json(json::Value(json::Value::Array{valid, entry}));
  };
  json::Value null_score = valid;
  null_score.as_object()
      .find("topHotspots")
      ->as_array()[1]
      .as_object()
      .set("riskScore", json::Value());
  json::Value nine = json::Value(json::Value::Array(9, json::Value(0)));

  const std::pair<std::string, std::string> cases[] = {
      {index_with("codeOnly", std::nullopt), "missing field `codeOnly`"},
      {index_with("CodeOnly", json::Value(1)), ""},
      {index_with("scannedAt", json::Value(1.5)),
       "invalid type: floating point `1.5`, expected i64"},
      {json::to_json(json::Value(json::Value::Array{null_score})),
       "invalid type: null, expected f64"},
      {json::to_json(json::Value(json::Value::Array{nine})),
       "invalid type: integer `0`, expected a string"},
      {"[[\"1\",\"a\",\"b\",\"c\",1,2,true,3,[0,0,0,0,0,0,0,0.0,0,0],[]]]", ""},
      {"[[\"1\",\"a\",\"b\",\"c\",1,2,true,3,[0,0,0,0,0,0,0,0.0,0,0]]]",
       "invalid length 9, expected struct ScanEntry with 10 elements"},
      {"{}", "invalid type: map, expected a sequence"},
      {"null", "invalid type: null, expected a sequence"},
  };
  for (const auto& [text, message] : cases) {
    auto read = scan_entries_from_json(text);
    if (message.empty()) {
      EXPECT_TRUE(read.ok()) << text << "\n" << read.error().text();
    } else {
      ASSERT_FALSE(read.ok()) << text;
      EXPECT_EQ(read.error().message, message) << text;
    }
  }
}

}  // namespace
}  // namespace quarn::report
