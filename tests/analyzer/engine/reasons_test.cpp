/*
 * Checks explain_risk, which turns a file's figures into reasons with a kind, a text and an
 * impact, and recommend_actions, which turns the same figures into advice. The metrics are filled
 * by hand, so nothing derives one figure from another: a test that changes a count leaves the
 * ratios and factors as they were. Several tests compare whole lists, which pins wording, order
 * and the absence of further rows at once; others vary one field and look for a single kind or
 * opening phrase. The last test covers format_fixed, whose rounding also shows in the sentences.
 */
#include "analyzer/reasons.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace quarn::analyzer {
namespace {

using report::FileKind;
using report::FileMetrics;
using report::Trend;

// The mean number of changes of a repository's scored files, low enough for every file below
// with 10 or more changes to stand well above it.
constexpr double kMeanChanges = 5.0;

using Lines = std::vector<std::string>;
using Kinds = std::vector<std::pair<std::string, std::string>>;  // kind, text

// Leaves the impact out, so list comparisons check kind, wording and order exactly, while impacts
// can be checked apart with a floating-point comparison.
Kinds kinds_and_texts(const std::vector<report::Reason>& reasons) {
  Kinds out;
  for (const auto& r : reasons) out.emplace_back(r.kind, r.text);
  return out;
}

// Every factor, count and flag of a busy code file that most rows fire for.
FileMetrics busy_engine() {
  FileMetrics f;
  f.path = "src/core/engine.rs";
  f.kind = FileKind::code;
  f.changes = 30;
  f.bugfixes = 12;
  // The ratios must agree with the counts by hand: 12 fixes in 30 changes are 0.4, and further
  // down 3 tested changes in 30 are 0.1.
  f.bugfix_ratio = 0.4;
  f.authors = 7;
  f.conflicts = 4;
  // With 160 lines and 12 branch points this function is large enough to be named, and the 900
  // lines and the nesting of 9 then get no row of their own.
  f.worst_function = report::WorstFunction{"run", 160, 12};
  f.lines = 900;
  f.max_nesting = 9;
  f.recent_changes = 6;
  f.couplings = {{"src/core/io.rs", 10, 0.5}};
  // The values are positional. The impacts checked in the first test show a weight of 0.26 on the
  // first and 0.28 on the second.
  f.factors = {1.0, 0.5, 0.8, 0.6, 0.7, 0.9};
  f.trend = Trend::cooling;
  f.trend_ratio = 0.4;
  f.tested_changes = 3;
  f.test_cochange = 0.1;
  f.has_dedicated_test = true;
  // A share of 0.625 is a tie when printed as a whole percentage and shows as 62%, not 63%. The
  // 210 days of silence come out as 7 months.
  f.ownership = report::Ownership{"ada@x", 0.625, 0, 210};
  return f;
}

TEST(Reasons, EveryRowInItsGroupOrder) {
  FileMetrics f = busy_engine();
  // Rows come in groups, not in plain order of impact: trend, coverage and knowledge lead, the
  // rows weighed by a factor follow from the larger impact down, and coupling closes the list.
  EXPECT_EQ(
      kinds_and_texts(explain_risk(f, 90, kMeanChanges)),
      (Kinds{
          {"trend_cooling", "Settling down: change rate has dropped to 40% of what it used to be"},
          {"coverage_weak", "Tests rarely follow: 3 of 30 changes came with a test change (10%)"},
          {"knowledge_risk",
           "62% of this file is ada@x's work, and their last commit to the project was 7 "
           "months ago"},
          {"change_frequency", "30 changes \u2014 well above average for this repository"},
          {"bugfix_pressure", "12 of 30 changes were fixes (40%)"},
          {"recency", "6 changes in the last 90 days alone \u2014 actively in flux"},
          {"conflicts", "4 real merge conflicts in its history \u2014 changes collide regularly"},
          {"complexity",
           "The function run is 160 lines with 12 branch points \u2014 hard to change "
           "safely"},
          {"coupling",
           "Changes together with src/core/io.rs 50% of the time (10\u00d7) \u2014 the two "
           "depend on each other"},
      }));
  // An impact is the factor times its weight: 1.0 * 0.26 for change_frequency, 0.5 * 0.28 for
  // bugfix_pressure. The trend row in front and the coupling row at the end both carry exactly 0,
  // so sorting the whole list by impact would break the expected order.
  std::vector<report::Reason> reasons = explain_risk(f, 90, kMeanChanges);
  EXPECT_DOUBLE_EQ(reasons[3].impact, 0.26);
  EXPECT_DOUBLE_EQ(reasons[4].impact, 0.5 * 0.28);
  EXPECT_EQ(reasons[0].impact, 0.0);
  EXPECT_EQ(reasons[8].impact, 0.0);

  // The trend sets the priority line that opens the advice. Seven people change the file, yet no
  // line asks to clarify ownership, because one of them holds 62% of it.
  EXPECT_EQ(
      recommend_actions(f),
      (Lines{
          "Lower priority: activity here is winding down on its own.",
          "Start with run(): 160 lines and 12 branch points in a file that changed 30 times. "
          "Extracting or flattening it is where a refactor pays off first.",
          "Strengthen the tests here: 40% of all changes were repairs, yet only 3 of 30 changes "
          "came with a test change \u2014 bugs are apparently found in production first.",
          "Decouple from src/core/io.rs: the two files change together 10\u00d7 \u2014 a shared "
          "interface or a common module would break that chain.",
          "4 merge conflicts: either split the file so teams work in separate places, or keep "
          "feature branches shorter.",
          "Spread the knowledge: 62% of engine.rs is ada@x's work and they last committed 7 "
          "months ago. Have someone else make the next change here, while the file is still "
          "merely difficult rather than unexplained.",
      }));
}

// Sentences that the file's own figures would contradict are not written: "well above
// average" below twice the mean, "collide regularly" from one conflict, "nobody really owns
// it" and "no clear owner" beside an owner, "Decouple from" the file's own header.
TEST(Reasons, NoSentenceTheFilesFiguresContradict) {
  // Both helpers compute the full result anew on each call, so edits to the metrics between two
  // checks take effect. This one compares the kind; advises compares how a sentence begins, since
  // advice is plain text without a kind.
  const auto has_reason = [](const FileMetrics& f, double mean, const char* kind) {
    const auto reasons = explain_risk(f, 90, mean);
    return std::any_of(reasons.begin(), reasons.end(),
                       [kind](const report::Reason& r) { return r.kind == kind; });
  };
  const auto advises = [](const FileMetrics& f, std::string_view start) {
    const Lines texts = recommend_actions(f);
    return std::any_of(texts.begin(), texts.end(),
                       [start](const std::string& t) { return t.starts_with(start); });
  };

  FileMetrics f = busy_engine();  // 30 changes
  // The bar is twice the mean and includes the limit itself: 2 * 15.0 = 30 lets 30 changes
  // through, 2 * 15.1 = 30.2 does not.
  EXPECT_TRUE(has_reason(f, 15.0, "change_frequency"));
  EXPECT_FALSE(has_reason(f, 15.1, "change_frequency"));
  f.changes = 18;  // 00-RELEASENOTES: 18 changes where the mean is 33.4
  EXPECT_FALSE(has_reason(f, 33.4, "change_frequency"));
  f.changes = 9;  // ten changes stay the least
  // Nine changes are nine times this mean, so it is the lower limit on the count that keeps the
  // row out.
  EXPECT_FALSE(has_reason(f, 1.0, "change_frequency"));

  f = busy_engine();
  // The factors keep their busy values, so the count alone decides: one conflict is silent, two
  // are enough.
  f.conflicts = 1;
  EXPECT_FALSE(has_reason(f, kMeanChanges, "conflicts"));
  f.conflicts = 2;
  EXPECT_TRUE(has_reason(f, kMeanChanges, "conflicts"));

  // 7 developers, one of whom wrote 62%: an owner, so neither "nobody really owns it" nor
  // "no clear owner"; without one, both.
  f = busy_engine();
  EXPECT_FALSE(has_reason(f, kMeanChanges, "author_spread"));
  EXPECT_FALSE(advises(f, "Clarify ownership:"));
  f.ownership.reset();
  EXPECT_TRUE(has_reason(f, kMeanChanges, "author_spread"));
  EXPECT_TRUE(advises(f, "Clarify ownership:"));

  // A header and its implementation change together: the next strongest partner is advised,
  // or none.
  FileMetrics header = busy_engine();
  header.path = "src/zmalloc.h";
  // The .c file is passed over although it leads with 35 shared changes, and the advice moves on
  // to server.h with 12.
  header.couplings = {{"src/zmalloc.c", 35, 0.8}, {"src/server.h", 12, 0.45}};
  EXPECT_TRUE(advises(header, "Decouple from src/server.h:"));
  EXPECT_FALSE(advises(header, "Decouple from src/zmalloc.c:"));
  // Keeps the first entry, the implementation file, so no partner is left to advise on.
  header.couplings.resize(1);
  EXPECT_FALSE(advises(header, "Decouple from"));
  for (const auto& [own, other] : std::vector<std::pair<std::string, std::string>>{
           {"lib/x.cpp", "include/x.hpp"}, {"a/b.hh", "a/b.cc"}, {"ui/View.m", "ui/View.h"}}) {
    // Directories may differ, as for lib/x.cpp and include/x.hpp, and the file being judged may be
    // either the header or the source.
    header.path = own;
    header.couplings = {{other, 20, 0.9}};
    EXPECT_FALSE(advises(header, "Decouple from")) << own << " " << other;
  }
  // The same name with two source extensions, or another name, is no such pair.
  for (const auto& [own, other] : std::vector<std::pair<std::string, std::string>>{
           {"src/x.c", "src/x.cpp"}, {"src/x.h", "src/y.c"}, {"src/x.h", "src/x.h.in"}}) {
    // x.c and x.cpp are both sources, x and y are different names, and x.h.in does not end in a
    // source extension, so each keeps its advice.
    header.path = own;
    header.couplings = {{other, 20, 0.9}};
    EXPECT_TRUE(advises(header, "Decouple from")) << own << " " << other;
  }
}

TEST(Reasons, SmallRisingFileWithoutTests) {
  FileMetrics f;
  f.path = "parser.py";  // at the root: the file name is the whole path
  f.kind = FileKind::code;
  f.changes = 12;
  f.bugfixes = 4;
  f.bugfix_ratio = 4.0 / 12;
  f.authors = 2;
  f.conflicts = 2;
  f.lines = 120;
  f.max_nesting = 2;
  f.recent_changes = 2;
  f.couplings = {{"lexer.py", 6, 0.5}};
  // Here the second factor outweighs the first: 0.9 * 0.28 = 0.252 against 0.8 * 0.26 = 0.208. So
  // bugfix_pressure is expected ahead of change_frequency, the reverse of the busy file.
  f.factors = {0.8, 0.9, 0.5, 1.0, 0.3, 0.2};
  f.trend = Trend::rising;
  f.trend_ratio = 2.25;
  // Two ties go to the even digit: the ratio 2.25 prints as 2.2 and the window of 112.5 days as
  // 112. With neither a dedicated test nor a tested change, the coverage row is coverage_none
  // rather than coverage_weak.
  EXPECT_EQ(
      kinds_and_texts(explain_risk(f, 112.5, kMeanChanges)),
      (Kinds{
          {"trend_rising",
           "Getting worse: 2.2\u00d7 more changes per period in the last 112 days than before"},
          {"coverage_none",
           "Nothing tests this: no test file names it, and only 0 of 12 changes touched a test "
           "at all"},
          {"bugfix_pressure", "4 of 12 changes were fixes (33%)"},
          {"change_frequency", "12 changes \u2014 well above average for this repository"},
          {"conflicts", "2 real merge conflicts in its history \u2014 changes collide regularly"},
          {"coupling",
           "Changes together with lexer.py 50% of the time (6\u00d7) \u2014 the two depend on "
           "each other"},
      }));
  // Two conflicts are enough for a reason above but not for advice, so no line about splitting the
  // file is expected; the four conflicts of the busy file do bring one.
  EXPECT_EQ(recommend_actions(f),
            (Lines{
                "Act on this one first: it is getting worse, not settling.",
                "Write a test before you change parser.py: 12 changes, 4 of them repairs, and no "
                "test file names this module. Cover the behaviour first \u2014 every fix below is "
                "a guess until something can catch the next regression.",
                "Decouple from lexer.py: the two files change together 6\u00d7 \u2014 a shared "
                "interface or a common module would break that chain.",
            }));

  // With nothing else to say, a rising file gets its priority line and the fallback.
  FileMetrics quiet;
  quiet.path = "a.c";
  quiet.changes = 5;
  quiet.test_cochange = 0.6;
  quiet.trend = Trend::rising;
  EXPECT_EQ(recommend_actions(quiet),
            (Lines{"Act on this one first: it is getting worse, not settling.",
                   "Watch it: unusual change rate, but no single clear cause."}));
}

TEST(Reasons, DormantWellTestedFile) {
  FileMetrics f;
  f.path = "src/legacy.go";
  f.kind = FileKind::code;
  f.changes = 15;
  f.authors = 1;
  f.lines = 450;
  // No worst function is set, so the complexity row is drawn from the nesting depth instead.
  f.max_nesting = 6;
  f.factors = {0.5, 0.0, 0.1, 0.0, 0.0, 0.25};
  f.trend = Trend::dormant;
  f.trend_ratio = 0.0;
  f.tested_changes = 12;
  f.test_cochange = 0.8;
  f.has_dedicated_test = true;
  // Carol holds the whole file but has been silent for just 30 days, which gives
  // knowledge_concentrated. The busy file's owner, silent for 210 days, gives knowledge_risk and
  // the advice to spread the knowledge, which is absent here.
  f.ownership = report::Ownership{"Carol", 1.0, 0, 30};
  EXPECT_EQ(kinds_and_texts(explain_risk(f, 200, kMeanChanges)),
            (Kinds{
                {"trend_dormant",
                 "Untouched for the last 200 days \u2014 a historical hotspot, not a current one"},
                {"coverage_good",
                 "Changed with its tests 80% of the time \u2014 safer to touch than the score "
                 "alone suggests"},
                {"knowledge_concentrated",
                 "Effectively one person's file: 100% of changes are "
                 "Carol's"},
                {"change_frequency", "15 changes \u2014 well above average for this repository"},
                {"complexity", "Nesting reaches 6 levels deep \u2014 high cognitive load"},
            }));
  // Length alone does not bring the second line: 450 lines with 15 changes get it, while the
  // 800-line file with 4 changes in the next test does not.
  EXPECT_EQ(recommend_actions(f),
            (Lines{
                "Not urgent: this file has not been touched recently. The score reflects its "
                "past \u2014 clean it up when you next work in it, not before.",
                "Check whether legacy.go holds more than one job: 450 lines across 15 changes is "
                "where files start hiding a second responsibility. Run the structure analysis to "
                "see whether its parts change independently.",
            }));

  // Seven changes are too few for the dormant reason, not for the priority line.
  f.changes = 7;
  for (const auto& r : explain_risk(f, 200, kMeanChanges)) EXPECT_NE(r.kind, "trend_dormant");
  EXPECT_EQ(recommend_actions(f)[0].substr(0, 12), "Not urgent: ");
}

TEST(Reasons, EqualImpactsKeepTableOrder) {
  FileMetrics f;
  f.path = "big.c";
  f.changes = 4;
  f.authors = 4;
  f.conflicts = 2;
  f.lines = 800;
  f.max_nesting = 3;
  f.factors = {0.0, 0.0, 0.5, 0.5, 0.0, 0.6};
  // Four changes are too few for a coverage row: the co-change is left at zero, which gives
  // coverage_none for the file with 12 changes above. No owner is set, so four authors bring
  // author_spread, and the nesting of 3 stays silent and leaves complexity to the size row.
  EXPECT_EQ(
      kinds_and_texts(explain_risk(f, 90, kMeanChanges)),
      (Kinds{
          {"conflicts",
           "2 real merge conflicts in its history \u2014 changes collide "
           "regularly"},
          {"author_spread", "4 different developers change this file \u2014 nobody really owns it"},
          {"size", "800 lines \u2014 large enough that any change risks side effects"},
      }));
  // Having reasons does not guarantee advice: three rows were expected above, yet the fallback is
  // all that is left here.
  EXPECT_EQ(recommend_actions(f),
            Lines{"Watch it: unusual change rate, but no single clear cause."});

  // A small quiet file: no reason at all.
  FileMetrics small;
  small.path = "small.c";
  small.changes = 4;
  small.authors = 1;
  small.lines = 80;
  EXPECT_TRUE(explain_risk(small, 90, kMeanChanges).empty());
  EXPECT_EQ(recommend_actions(small),
            Lines{"Watch it: unusual change rate, but no single clear cause."});
}

TEST(Reasons, OtherKindsGetOneRecommendation) {
  FileMetrics f;
  f.path = "config/app.yaml";
  f.kind = FileKind::config;
  f.changes = 20;
  f.conflicts = 5;
  f.factors.conflict_rate = 1.0;
  // For a code file a rising trend opens the advice with a priority line. For this kind it must
  // not, and the list stays at one line.
  f.trend = Trend::rising;
  std::vector<report::Reason> reasons = explain_risk(f, 90, kMeanChanges);
  ASSERT_FALSE(reasons.empty());
  EXPECT_NE(std::find_if(reasons.begin(), reasons.end(),
                         [](const auto& r) { return r.kind == "conflicts"; }),
            reasons.end());
  EXPECT_EQ(recommend_actions(f),
            Lines{"5 merge conflicts in a file that is touched on every release. A "
                  "machine-readable format or a generator (changesets, conventional-changelog) "
                  "removes these conflicts entirely."});
  // Two conflicts no longer justify the generator advice, so the neutral line takes its place.
  f.conflicts = 2;
  EXPECT_EQ(recommend_actions(f),
            Lines{"Expected change rate for this type of file \u2014 no action needed."});
}

TEST(Reasons, CoverageBandsAndOwnTests) {
  FileMetrics f;
  f.path = "src/a.c";
  f.changes = 20;
  f.authors = 1;
  // Captures f by reference, so each call sees its latest values. Returns an empty string when
  // there is no coverage row; rfind from position 0 is a prefix test.
  auto coverage = [&]() {
    std::string kind;
    for (const auto& r : explain_risk(f, 90, kMeanChanges)) {
      if (r.kind.rfind("coverage_", 0) == 0) kind = r.kind;
    }
    return kind;
  };
  // The share of changes that came with tests picks the band: 0 without a dedicated test is none,
  // 0.05 and 0.2 are weak, 0.4 falls in a gap that has no row, and 0.5 already counts as good.
  struct Case {
    double cochange;
    bool dedicated;
    const char* kind;
  } cases[] = {{0.0, false, "coverage_none"},
               {0.05, true, "coverage_weak"},
               {0.2, false, "coverage_weak"},
               {0.4, false, ""},
               {0.5, false, "coverage_good"}};
  for (const Case& c : cases) {
    f.test_cochange = c.cochange;
    f.has_dedicated_test = c.dedicated;
    EXPECT_EQ(coverage(), c.kind) << c.cochange;
  }
  f.tested_changes = 1;
  f.test_cochange = 0.05;
  f.has_dedicated_test = true;
  // No trend is set, so no trend row comes first and the coverage row sits at index 0.
  EXPECT_EQ(explain_risk(f, 90, kMeanChanges)[0].text,
            "Tests rarely follow: 1 of 20 changes came with a test change (5%)");
  for (const auto& r : recommend_actions(f)) EXPECT_EQ(r.find("Write a test"), std::string::npos);

  // A file with its own tests: no coverage or knowledge reason, but the knowledge advice.
  f.carries_own_tests = true;
  f.test_cochange = 0.0;
  f.has_dedicated_test = true;
  // Full ownership and 365 days of silence exceed what brings knowledge_risk for the busy file
  // (0.625 and 210 days), so the missing reason comes from the flag and not from the figures.
  f.ownership = report::Ownership{"ada@x", 1.0, 0, 365};
  EXPECT_EQ(coverage(), "");
  for (const auto& r : explain_risk(f, 90, kMeanChanges)) EXPECT_NE(r.kind, "knowledge_risk");
  EXPECT_EQ(recommend_actions(f).back().substr(0, 21), "Spread the knowledge:");
}

TEST(Reasons, SmallWorstFunctionSilencesNestingAndSize) {
  FileMetrics f;
  f.path = "src/a.c";
  f.changes = 3;
  // A measured worst function settles the complexity row by itself. At 60 lines and 6 branch
  // points it is too small to be named, and the other two measures do not step in, although 900
  // lines and a nesting of 9 exceed the 800 and 6 that get a row above.
  f.worst_function = report::WorstFunction{"f", 60, 6};
  f.lines = 900;
  f.max_nesting = 9;
  f.factors.complexity = 1.0;
  EXPECT_TRUE(explain_risk(f, 90, kMeanChanges).empty());
}

TEST(Reasons, FixedDecimalsRoundHalfToEven) {
  // 62.5, 63.5, 2.25 and 112.5 are exact in binary, so they are true ties and not products of
  // rounding error. Zero decimals print no point, and 10.0 with one decimal keeps its zero.
  struct Case {
    double value;
    int decimals;
    const char* text;
  } cases[] = {{62.5, 0, "62"},        {63.5, 0, "64"}, {2.25, 1, "2.2"},  {112.5, 0, "112"},
               {0.625 * 100, 0, "62"}, {7.0, 0, "7"},   {33.333, 0, "33"}, {10.0, 1, "10.0"}};
  for (const Case& c : cases) EXPECT_EQ(format_fixed(c.value, c.decimals), c.text) << c.value;
}

}  // namespace
}  // namespace quarn::analyzer
