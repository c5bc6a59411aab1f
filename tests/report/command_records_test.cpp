#include "report/command_records.h"

#include <gtest/gtest.h>

#include <string>

#include "json/read.h"

namespace quarn::report {
namespace {

Result<AnalysisOptions> options_from(std::string_view text) {
  auto value = json::parse(text);
  if (!value) throw std::logic_error(value.error().text());
  return analysis_options_from_value(*value);
}

TEST(AnalysisOptions, AbsentKeysTakeDefaults) {
  const AnalysisOptions defaults;
  EXPECT_EQ(defaults.max_commits, std::nullopt);
  EXPECT_EQ(defaults.since_days, std::nullopt);
  EXPECT_EQ(defaults.max_files_per_commit, 40u);
  EXPECT_TRUE(defaults.detect_conflicts);
  EXPECT_EQ(defaults.top_n, 100u);
  EXPECT_EQ(defaults.min_changes, 2u);
  EXPECT_TRUE(defaults.code_only);
  for (const char* text : {"{}", "[]", "{\"maxCommits\":null,\"sinceDays\":null}",
                           "{\"TopN\":5,\"codeonly\":\"x\",\"other\":[1,{}]}"}) {
    auto options = options_from(text);
    ASSERT_TRUE(options.ok()) << text << ": " << options.error();
    EXPECT_EQ(*options, defaults) << text;
  }
}

TEST(AnalysisOptions, AcceptedValues) {
  struct Case {
    const char* text;
    AnalysisOptions expected;
  };
  const Case cases[] = {
      {"{\"sinceDays\":-3}", {.since_days = -3}},
      {"{\"maxCommits\":18446744073709551615,\"sinceDays\":9223372036854775807}",
       {.max_commits = UINT64_MAX, .since_days = INT64_MAX}},
      {"{\"maxFilesPerCommit\":40,\"minChanges\":4294967295,\"topN\":0}",
       {.top_n = 0, .min_changes = 4294967295u}},
      {"[null,30,10]", {.since_days = 30, .max_files_per_commit = 10}},
      {"[5,-1,1,false,7,8,false]", {5, -1, 1, false, 7, 8, false}},
  };
  for (const Case& c : cases) {
    auto options = options_from(c.text);
    ASSERT_TRUE(options.ok()) << c.text << ": " << options.error();
    EXPECT_EQ(*options, c.expected) << c.text;
  }
}

TEST(AnalysisOptions, RefusedValues) {
  const std::pair<const char*, const char*> cases[] = {
      {"{\"topN\":null}", "invalid type: null, expected a whole number of 0 or more"},
      {"{\"topN\":-5}", "invalid value: integer `-5`, expected a whole number of 0 or more"},
      {"{\"maxCommits\":-1}", "invalid value: integer `-1`, expected a whole number of 0 or more"},
      {"{\"maxFilesPerCommit\":40.0}",
       "invalid type: floating point `40.0`, expected a whole number of 0 or more"},
      {"{\"topN\":1e2}",
       "invalid type: floating point `100.0`, expected a whole number of 0 or more"},
      {"{\"maxCommits\":18446744073709551616}",
       "invalid type: floating point `1.8446744073709552e+19`, expected a whole number of 0 or "
       "more"},
      {"{\"sinceDays\":-0}", "invalid type: floating point `-0.0`, expected a whole number"},
      {"{\"sinceDays\":9223372036854775808}",
       "invalid value: integer `9223372036854775808`, expected a whole number"},
      {"{\"minChanges\":4294967296}",
       "invalid value: integer `4294967296`, expected a whole number from 0 to 4294967295"},
      {"{\"minChanges\":2.5}",
       "invalid type: floating point `2.5`, expected a whole number from 0 to 4294967295"},
      {"{\"detectConflicts\":1}", "invalid type: integer `1`, expected a boolean"},
      {"{\"codeOnly\":null}", "invalid type: null, expected a boolean"},
      // `codeOnly` sorts before `topN`, so its fault is the one reported.
      {"{\"topN\":-1,\"codeOnly\":\"yes\"}", "invalid type: string \"yes\", expected a boolean"},
      {"[null,null,1,true,1,1,true,8]", "invalid length 8, expected fewer elements in array"},
      {"[null,null,1,true,1,1,1,8]", "invalid type: integer `1`, expected a boolean"},
      {"7", "invalid type: integer `7`, expected struct AnalysisOptions"},
      {"\"all\"", "invalid type: string \"all\", expected struct AnalysisOptions"},
      {"true", "invalid type: boolean `true`, expected struct AnalysisOptions"},
  };
  for (const auto& [text, message] : cases) {
    auto options = options_from(text);
    ASSERT_FALSE(options.ok()) << text;
    EXPECT_EQ(options.error(), message) << text;
  }
}

TEST(CommandRecords, ProgressAndUpdateStatusText) {
  EXPECT_EQ(progress_to_json({"commits", 250, 0}),
            "{\"phase\":\"commits\",\"current\":250,\"total\":0}");
  EXPECT_EQ(update_status_to_json({"1.2.0", std::nullopt, "", false}),
            "{\"currentVersion\":\"1.2.0\",\"available\":null,\"notes\":\"\","
            "\"configured\":false,\"error\":null}");
  EXPECT_EQ(update_status_to_json({"1.2.0", "1.3.0", "Faster \"scans\"\n", true}),
            "{\"currentVersion\":\"1.2.0\",\"available\":\"1.3.0\","
            "\"notes\":\"Faster \\\"scans\\\"\\n\",\"configured\":true,\"error\":null}");
  EXPECT_EQ(update_status_to_json({"1.2.0", std::nullopt, "", true, "no network"}),
            "{\"currentVersion\":\"1.2.0\",\"available\":null,\"notes\":\"\","
            "\"configured\":true,\"error\":\"no network\"}");
}

}  // namespace
}  // namespace quarn::report
