/*
 * Checks how analysis options are read from JSON and how progress and update records are written
 * to it. Option texts go through options_from, which parses first and then converts the value;
 * refused texts also go through analysis_options_from_json, and both routes must give the same
 * message. Accepted input is compared with a whole AnalysisOptions, so a key that disturbs another
 * field shows up too. Error messages are matched word for word, which makes their wording part of
 * what these tests hold fixed.
 */
#include "report/command_records.h"

#include <gtest/gtest.h>

#include <string>

#include "json/read.h"

namespace quarn::report {
namespace {

Result<AnalysisOptions> options_from(std::string_view text) {
  auto value = json::parse(text);
  // Text that isn't JSON is a mistake in the test itself. Throwing keeps it from passing as a
  // refusal of the options.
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
  // Null is accepted for these two keys and means the same as leaving them out: no limit.
  for (const char* text : {"{}", "{\"maxCommits\":null,\"sinceDays\":null}"}) {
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
  // Fields not named in an initializer keep their defaults, so maxFilesPerCommit of 40 needs no
  // mention. The last case sets all seven by position and therefore depends on the order in which
  // AnalysisOptions declares them. The largest values sit exactly at the limits of their types.
  const Case cases[] = {
      {"{\"sinceDays\":-3}", {.since_days = -3}},
      {"{\"maxCommits\":18446744073709551615,\"sinceDays\":9223372036854775807}",
       {.max_commits = UINT64_MAX, .since_days = INT64_MAX}},
      {"{\"maxFilesPerCommit\":40,\"minChanges\":4294967295,\"topN\":0}",
       {.top_n = 0, .min_changes = 4294967295u}},
      {R"({"maxCommits":5,"sinceDays":-1,"maxFilesPerCommit":1,"detectConflicts":false,"topN":7,)"
       R"("minChanges":8,"codeOnly":false})",
       {5, -1, 1, false, 7, 8, false}},
  };
  for (const Case& c : cases) {
    auto options = options_from(c.text);
    ASSERT_TRUE(options.ok()) << c.text << ": " << options.error();
    EXPECT_EQ(*options, c.expected) << c.text;
  }
}

// Options are written by people: whatever is not what the table of options means is refused in
// words (what was given, what is wanted), never read by position, skipped, or named by a
// programming type.
TEST(AnalysisOptions, RefusedValues) {
  const std::string options =
      "; the options are maxCommits, sinceDays, maxFilesPerCommit, detectConflicts, topN, "
      "minChanges and codeOnly";
  // The maxCommits case below drops the last six characters, ", not ", to fit in ", or null for
  // all" before the rejected value.
  const std::string count = "must be a whole number of 0 or more, not ";
  // Messages show the value as parsed and rewritten, not as typed: 1e2 appears as 100.0 and -0 as
  // -0.0. The kind decides, so 40.0 is refused although it is whole. 9223372036854775808 still
  // fits an unsigned integer and is shown in full, but it is one past the largest signed day
  // count. The long codeOnly text is cut to 37 characters, opening quote included, plus three
  // dots, making 40.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"topN":null})", "`topN` " + count + "null"},
      {R"({"topN":-5})", "`topN` " + count + "-5"},
      {R"({"maxCommits":-1})",
       "`maxCommits` " + count.substr(0, count.size() - 6) + ", or null for all, not -1"},
      {R"({"maxFilesPerCommit":40.0})", "`maxFilesPerCommit` " + count + "40.0"},
      {R"({"topN":1e2})", "`topN` " + count + "100.0"},
      {R"({"topN":"20"})", "`topN` " + count + "\"20\""},
      {R"({"maxCommits":18446744073709551616})",
       "`maxCommits` must be a whole number of 0 or more, or null for all, not "
       "1.8446744073709552e+19"},
      {R"({"sinceDays":-0})",
       "`sinceDays` must be a whole number of days, or null for no limit, not -0.0"},
      {R"({"sinceDays":9223372036854775808})",
       "`sinceDays` must be a whole number of days, or null for no limit, not 9223372036854775808"},
      {R"({"minChanges":4294967296})",
       "`minChanges` must be a whole number from 0 to 4294967295, not 4294967296"},
      {R"({"minChanges":2.5})",
       "`minChanges` must be a whole number from 0 to 4294967295, not 2.5"},
      {R"({"detectConflicts":1})", "`detectConflicts` must be true or false, not 1"},
      {R"({"codeOnly":null})", "`codeOnly` must be true or false, not null"},
      {R"({"codeOnly":"yes, every one of the files in the whole repository"})",
       "`codeOnly` must be true or false, not \"yes, every one of the files in the w..."},
      // Keys that are no option, however close to one.
      {R"({"topn":3})", "`topn` is not an option (did you mean `topN`?)" + options},
      {R"({"bogus":1})", "`bogus` is not an option" + options},
      {R"({"topN":3,"TopN":5})", "`TopN` is not an option (did you mean `topN`?)" + options},
      // Anything but one object, never read by position.
      {"[1]", "the options must be one JSON object, such as {\"topN\": 20}, not a list ([1])"},
      {"[]", "the options must be one JSON object, such as {\"topN\": 20}, not a list ([])"},
      {"7", "the options must be one JSON object, such as {\"topN\": 20}, not 7"},
      {"\"all\"",
       "the options must be one JSON object, such as {\"topN\": 20}, not text (\"all\")"},
      {"true", "the options must be one JSON object, such as {\"topN\": 20}, not true"},
  };
  for (const auto& [text, message] : cases) {
    // The same text is tried through the parsed value first and then directly.
    for (bool from_text : {false, true}) {
      auto read = from_text ? analysis_options_from_json(text) : options_from(text);
      ASSERT_FALSE(read.ok()) << text;
      EXPECT_EQ(read.error(), message) << text;
    }
  }
  // Only the text shows a key given twice.
  auto twice = analysis_options_from_json(R"({"topN": 3, "topN": 5})");
  // json::parse keeps the last of two equal keys, so the options_from route would see only a topN
  // of 5.
  ASSERT_FALSE(twice.ok());
  EXPECT_EQ(twice.error(), "`topN` is given twice");
}

// An absent version or error is written as null and not left out, so the set of keys stays the
// same. An unset error needs no initializer. A total of 0 stays a number, and quotes and newlines
// in the notes are escaped.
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
