/*
 * Checks how the commit history of one file becomes a report on whether to split it. Tests
 * describe history per unit as `Touches`; `recorded` turns that round into one list of units per
 * commit, `head_of` builds the matching HEAD side, and `group_units` gets both. The tests then
 * follow its stages: enough commits, enough moving units, merging by overlap, choosing the groups
 * to list, and the verdict with its texts. The last tests call the naming and text helpers
 * directly. All input is built in memory, so no repository is needed, and the commit numbers are
 * chosen so that each ratio can be worked out by hand.
 */
#include "analyzer/split/grouping.h"

#include <gtest/gtest.h>

#include <set>

#include "analyzer/split/grouping_names.h"

namespace quarn::analyzer {
namespace {

using report::SplitVerdict;
using report::StructureReport;
using report::StructureUnit;
using report::UnitGroup;

// Which recorded commits (by index) touched a unit.
struct Touches {
  std::string name;
  // Indexes into the commits built by `recorded`, so each must be below the count passed there.
  std::vector<uint32_t> commits;
};

// The end is left out, so neighbouring spans such as (0, 6) and (6, 12) share no commit, and the
// size is simply `to - from`. Equal bounds give an empty list.
std::vector<uint32_t> span_of(uint32_t from, uint32_t to) {  // [from, to)
  std::vector<uint32_t> out;
  for (uint32_t i = from; i < to; ++i) out.push_back(i);
  return out;
}

// `count` recorded commits; a commit no unit touched changed only the file header.
std::vector<TouchedUnits> recorded(std::size_t count, const std::vector<Touches>& units) {
  // One set per commit, so a unit named twice for the same commit counts once and the names come
  // out sorted.
  std::vector<std::set<std::string>> sets(count);
  for (const Touches& unit : units) {
    // `at` throws on an index past `count`, so a mistake in a test's numbers stops that test
    // instead of writing outside the vector.
    for (uint32_t index : unit.commits) sets.at(index).insert(unit.name);
  }
  std::vector<TouchedUnits> out;
  for (auto& set : sets) {
    // No recorded commit is left empty. Tests rely on this to lengthen a history with commits that
    // count towards the total but touch no named unit.
    if (set.empty()) set.insert(std::string(kFileHeaderEntity));
    out.emplace_back(set.begin(), set.end());
  }
  return out;
}

// The HEAD units: every named unit with 10 lines, plus the file header.
HeadUnits head_with(const std::vector<std::string>& names) {
  HeadUnits head;
  head.lines.emplace(std::string(kFileHeaderEntity), 3);
  for (const std::string& name : names) head.lines.emplace(name, 10);
  // The count is kept apart from the map and includes the file header, hence the added one: two
  // names give 3, the number the reports show as tracked units.
  head.count = static_cast<uint32_t>(names.size() + 1);
  return head;
}

// Suits tests in which every touched unit still exists at HEAD. A test with a removed unit, or one
// that lists the file header itself, has to call `head_with` with the surviving names.
HeadUnits head_of(const std::vector<Touches>& units) {
  std::vector<std::string> names;
  for (const Touches& unit : units) names.push_back(unit.name);
  return head_with(names);
}

// The summary expected both when one group holds everything and when no group is big enough to be
// listed.
constexpr std::string_view kOneResponsibility =
    "Everything that changes repeatedly in this file changes together. It is one "
    "responsibility, whatever its size.";

// Both units changed nine times, far more than a unit needs to count as moving, so it is the
// number of commits alone that ends the analysis here. The next test has ten commits and gets past
// this check. Comparing the whole report also pins the fields left at their defaults: no groups,
// no actions.
TEST(GroupUnits, NineCommitsAreTooLittleHistory) {
  const std::vector<Touches> units{{"alpha", span_of(0, 9)}, {"beta", span_of(0, 9)}};
  const StructureReport report = group_units("src/a.py", recorded(9, units), head_of(units));
  StructureReport expected;
  expected.path = "src/a.py";
  expected.commits_analyzed = 9;
  expected.entities_tracked = 3;
  expected.verdict = SplitVerdict::inconclusive;
  expected.summary =
      "Only 9 commits touched this file \u2014 too little history to tell responsibilities "
      "apart.";
  EXPECT_EQ(report, expected);
}

TEST(GroupUnits, FewerThanTwoMovingUnits) {
  // Only alpha moves: beta changed twice, and neither the file header nor a unit that is gone
  // at HEAD ever moves, however often they changed.
  const std::vector<Touches> units{{"alpha", span_of(0, 10)},
                                   {"beta", {3, 4}},
                                   {std::string(kFileHeaderEntity), span_of(0, 10)},
                                   {"removedLater", span_of(0, 10)}};
  // HEAD is spelled out because `head_of` would add `removedLater` as a living unit and count the
  // file header twice, giving 5 units instead of 3.
  const StructureReport report =
      group_units("src/a.py", recorded(10, units), head_with({"alpha", "beta"}));
  EXPECT_EQ(report.commits_analyzed, 10u);
  EXPECT_EQ(report.entities_tracked, 3u);
  EXPECT_TRUE(report.groups.empty());
  EXPECT_EQ(report.independence, 0.0);
  EXPECT_EQ(report.verdict, SplitVerdict::inconclusive);
  EXPECT_TRUE(report.actions.empty());
  EXPECT_EQ(report.summary,
            "Of 3 units in this file, 1 changed at least 3 times. That is not enough separate "
            "moving parts to compare.");
}

TEST(GroupUnits, TwoUnitsInDisjointCommitsSplit) {
  const std::vector<Touches> units{{"parseHeader", span_of(0, 6)}, {"renderBody", span_of(6, 12)}};
  HeadUnits head = head_of(units);
  // Gives the two units different sizes, so that a line count credited to the wrong unit shows.
  // Both have 6 changes, and the larger `renderBody` is still expected second, so more lines do
  // not win a tie.
  head.lines["renderBody"] = 25;
  const StructureReport report = group_units("src/app/server.py", recorded(12, units), head);

  StructureReport expected;
  expected.path = "src/app/server.py";
  expected.commits_analyzed = 12;
  expected.entities_tracked = 3;
  // Each group's six commits touch nothing else, so its isolation is 6/6 = 1.0. The units share no
  // word, and the first word of each name, parse or render, makes the file name.
  expected.groups = {
      UnitGroup{"parseHeader", {{"parseHeader", 6, 10}}, 6, 10, 1.0, "src/app/parse_service.py"},
      UnitGroup{"renderBody", {{"renderBody", 6, 25}}, 6, 25, 1.0, "src/app/render_service.py"},
  };
  expected.independence = 1.0;
  expected.verdict = SplitVerdict::split;
  expected.summary =
      "2 independent groups: 100% of changes touched only one of them. This file holds 2 jobs "
      "that do not move together.";
  expected.actions = {
      "Extract `parseHeader` into src/app/parse_service.py \u2014 6 changes, 10 lines, 100% of "
      "them independent of the rest.",
      "Extract `renderBody` into src/app/render_service.py \u2014 6 changes, 25 lines, 100% of "
      "them independent of the rest.",
  };
  EXPECT_EQ(report, expected);
}

TEST(GroupUnits, UnitsThatAlwaysChangeTogetherAreOneResponsibility) {
  const std::vector<Touches> units{
      {"load", span_of(0, 12)}, {"save", span_of(0, 12)}, {"close", span_of(0, 12)}};
  const StructureReport report = group_units("a.py", recorded(12, units), head_of(units));
  ASSERT_EQ(report.groups.size(), 1u);
  EXPECT_EQ(report.groups[0].entities.size(), 3u);
  EXPECT_EQ(report.groups[0].changes, 12u);
  EXPECT_EQ(report.groups[0].lines, 30u);
  // With a single group there is nothing to be independent of, so the value is 0 and not 1,
  // although each commit touched just that one group.
  EXPECT_EQ(report.independence, 0.0);
  EXPECT_EQ(report.verdict, SplitVerdict::inconclusive);
  EXPECT_EQ(report.summary, kOneResponsibility);
  EXPECT_TRUE(report.actions.empty());
}

// The units change 3, 5 and 4 times, so all of them move and none overlap, yet each is too small
// to be listed alone. Elsewhere in these tests a lone unit with 6 changes is listed. The bar is
// for lone units: a pair with 3 changes each is listed further down.
TEST(GroupUnits, LoneUnitsWithFewChangesAreNotListed) {
  const std::vector<Touches> units{
      {"load", span_of(0, 3)}, {"save", span_of(3, 8)}, {"close", span_of(8, 12)}};
  const StructureReport report = group_units("a.py", recorded(12, units), head_of(units));
  EXPECT_TRUE(report.groups.empty());
  EXPECT_EQ(report.verdict, SplitVerdict::inconclusive);
  EXPECT_EQ(report.summary, kOneResponsibility);
}

// Two units whose commit sets overlap in `shared` of 10,000 commits: their Jaccard index is
// shared / 10,000.
StructureReport two_overlapping_units(uint32_t shared) {
  // `left` covers commits 0 to 5899 and `right` starts `shared` commits earlier than that ends,
  // running to 9999. Together they cover every commit, so the union stays at 10,000 whatever the
  // overlap. For 1800, `right` starts at 4100.
  const uint32_t left_end = 5900;
  const std::vector<Touches> units{{"left", span_of(0, left_end)},
                                   {"right", span_of(left_end - shared, 10000)}};
  return group_units("a.py", recorded(10000, units), head_of(units));
}

// The two calls differ by one commit in 10,000, which pins both the threshold of 0.18 and that
// reaching it is enough to merge. In the second call 8201 of 10,000 commits touch one unit, so the
// units that stay apart are also far enough apart to split.
TEST(GroupUnits, JaccardOfExactlyTheThresholdMerges) {
  const StructureReport merged = two_overlapping_units(1800);  // 0.18
  ASSERT_EQ(merged.groups.size(), 1u);
  EXPECT_EQ(merged.groups[0].entities.size(), 2u);
  EXPECT_EQ(merged.summary, kOneResponsibility);

  const StructureReport apart = two_overlapping_units(1799);  // 0.1799
  ASSERT_EQ(apart.groups.size(), 2u);
  EXPECT_EQ(apart.verdict, SplitVerdict::split);
}

TEST(GroupUnits, GroupSimilarityIsTheMeanOverUnitPairs) {
  // a and b merge first (0.75). c shares three commits with a (0.25) and none with b, so the
  // mean against the merged group is 0.125 and c stays apart, as do d and e, which share one
  // commit with each other (1/11).
  const std::vector<Touches> units{{"a", span_of(0, 12)},
                                   {"b", span_of(0, 9)},
                                   {"c", {9, 10, 11}},
                                   {"d", span_of(12, 18)},
                                   {"e", span_of(17, 23)}};
  const StructureReport report = group_units("a.py", recorded(23, units), head_of(units));
  // There are four groups after merging, but c is alone with 3 changes and is not listed. Had the
  // best pair decided instead of the mean, c would have joined a and b at 0.25.
  ASSERT_EQ(report.groups.size(), 3u);
  EXPECT_EQ(report.groups[0].entities, (std::vector<StructureUnit>{{"a", 12, 10}, {"b", 9, 10}}));
  EXPECT_EQ(report.groups[1].entities, (std::vector<StructureUnit>{{"d", 6, 10}}));
  EXPECT_EQ(report.groups[2].entities, (std::vector<StructureUnit>{{"e", 6, 10}}));
}

TEST(GroupUnits, AnEarlierUnitWhoseBestPartnerMergedIsJudgedAgainstTheNewGroup) {
  // b and c merge first (2/4). a shares one commit of five with b (0.2, over the threshold) and
  // none with c: against the merged group its mean is 0.1, so it stays apart.
  const std::vector<Touches> units{{"a", {1, 3, 6}}, {"b", {3, 7, 9}}, {"c", {4, 7, 9}}};
  // Commits 0, 2, 5 and 8 touch no named unit. They bring the history to ten commits, without
  // which the analysis would stop before grouping anything.
  const StructureReport report = group_units("a.py", recorded(10, units), head_of(units));
  ASSERT_EQ(report.groups.size(), 1u);
  EXPECT_EQ(report.groups[0].entities, (std::vector<StructureUnit>{{"b", 3, 10}, {"c", 3, 10}}));
}

TEST(GroupUnits, GroupsMergeAgainOnceTheirMeanIsHighEnough) {
  // parseHeader and parseBody change together; renderHeader overlaps both by a third and
  // joins them; the three share "header" in two names and "parse" in two: the longer word
  // names the group and its file. cleanup stays alone.
  const std::vector<Touches> units{{"parseHeader", span_of(0, 10)},
                                   {"parseBody", span_of(0, 10)},
                                   {"renderHeader", span_of(5, 15)},
                                   {"cleanup", span_of(20, 26)}};
  const StructureReport report =
      group_units("src/app/server.ts", recorded(26, units), head_of(units));
  ASSERT_EQ(report.groups.size(), 2u);
  EXPECT_EQ(report.groups[0].label, "header");
  EXPECT_EQ(report.groups[0].suggested_file, "src/app/header.ts");
  // A group's changes are the commits that touched any of its units, not the sum over units: the
  // spans 0-9 and 5-14 cover 15 commits, while the sum would be 30.
  EXPECT_EQ(report.groups[0].changes, 15u);
  EXPECT_EQ(report.groups[0].entities.size(), 3u);
  EXPECT_EQ(report.groups[1].label, "cleanup");
  EXPECT_EQ(report.groups[1].suggested_file, "src/app/cleanup.ts");
}

TEST(GroupUnits, LabelAndFileWithoutASharedWord) {
  struct Case {
    std::string path;
    std::vector<Touches> units;
    std::string label;
    std::string file;
  };
  const std::vector<Case> cases{
      // The most-changed unit names the group; its first word names the file.
      {"main.py",
       {{"handleRequest", span_of(0, 10)}, {"closeSocket", span_of(0, 8)}},
       "handleRequest",
       "handle_service.py"},
      // A name of stop words and short words only gives the whole name, lower-cased.
      {"src/lib.rs", {{"Get_ID", span_of(0, 10)}}, "Get_ID", "src/get_id_service.rs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<Touches> units = c.units;
    // A second moving unit is needed, since `Get_ID` alone would end in the report that there is
    // too little to compare. With 6 changes against 10 and no shared commit, `other` forms its own
    // group and sorts after the one under test.
    units.push_back({"other", span_of(10, 16)});
    const StructureReport report = group_units(c.path, recorded(16, units), head_of(units));
    ASSERT_FALSE(report.groups.empty());
    EXPECT_EQ(report.groups[0].label, c.label);
    EXPECT_EQ(report.groups[0].suggested_file, c.file);
  }
}

// k units, each changed alone in `solo` commits and together with every other unit in `pair`
// commits per pair: every group's commits overlap little, yet many commits span two groups.
StructureReport overlapping_groups(uint32_t k, uint32_t solo, uint32_t pair) {
  // Independence is k * solo over all commits: for k = 3, solo = 13, pair = 7 that is 39 / (39 +
  // 21) = 0.65. Each unit is isolated in solo / (solo + (k - 1) * pair) of its changes, here 13/27
  // = 48%. The overlap of two units, 7/47, has to stay below the merge threshold of 0.18, or the
  // groups would collapse.
  std::vector<Touches> units;
  for (uint32_t i = 0; i < k; ++i) units.push_back({std::string(1, char('a' + i)), {}});
  uint32_t next = 0;
  for (Touches& unit : units) {
    for (uint32_t n = 0; n < solo; ++n) unit.commits.push_back(next++);
  }
  for (uint32_t i = 0; i < k; ++i) {
    for (uint32_t j = i + 1; j < k; ++j) {
      for (uint32_t n = 0; n < pair; ++n) {
        units[i].commits.push_back(next);
        // The index advances after the second unit has taken it, so both units of the pair land in
        // the same commit.
        units[j].commits.push_back(next++);
      }
    }
  }
  for (Touches& unit : units) std::sort(unit.commits.begin(), unit.commits.end());
  return group_units("src/a.py", recorded(next, units), head_of(units));
}

// Pins both limits from either side: 0.65 still splits and 0.645 does not, 0.4 is still mixed and
// 0.25 is not.
TEST(GroupUnits, VerdictFollowsIndependence) {
  struct Case {
    std::string name;
    uint32_t k, solo, pair;
    double independence;
    SplitVerdict verdict;
    std::string summary;
    std::string first_action;
  };
  const std::vector<Case> cases{
      {"exactly 0.65 splits", 3, 13, 7, 0.65, SplitVerdict::split,
       "3 independent groups: 65% of changes touched only one of them. This file holds 3 jobs "
       "that do not move together.",
       "Extract `a` into src/a_service.py \u2014 27 changes, 10 lines, 48% of them independent "
       "of the rest."},
      {"exactly 0.4 is mixed", 5, 4, 3, 0.4, SplitVerdict::inconclusive,
       "Mixed: 40% of changes stayed inside one group. There is some separation, but not "
       "enough to justify the churn of a split.",
       "If you split anything, start with `a` (src/a_service.py) \u2014 it is the most "
       "self-contained group at 25%."},
      // The shown 65 rounds 64.5 away from zero; the verdict reads the unrounded value.
      {"0.645 is mixed although it shows 65", 3, 129, 71, 0.645, SplitVerdict::inconclusive,
       "Mixed: 65% of changes stayed inside one group. There is some separation, but not "
       "enough to justify the churn of a split.",
       "If you split anything, start with `a` (src/a_service.py) \u2014 it is the most "
       "self-contained group at 48%."},
      {"below 0.4 keeps", 5, 2, 3, 0.25, SplitVerdict::keep,
       "Do not split: only 25% of changes stayed inside one group. Separating these would "
       "force most edits to span two files.",
       "Leave the file whole. If it is hard to work in, the problem is its size or its tests, "
       "not its boundaries."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const StructureReport report = overlapping_groups(c.k, c.solo, c.pair);
    // Guards the fixture: if new numbers raised the overlap enough to merge units, the ratios
    // below would describe other groups.
    ASSERT_EQ(report.groups.size(), c.k);
    // Exact comparison works because dividing two whole numbers gives the double nearest to the
    // true quotient, the same one the literal stands for.
    EXPECT_EQ(report.independence, c.independence);
    EXPECT_EQ(report.verdict, c.verdict);
    EXPECT_EQ(report.summary, c.summary);
    ASSERT_FALSE(report.actions.empty());
    EXPECT_EQ(report.actions[0], c.first_action);
    // A split gives one extraction per group; the other verdicts give a single sentence of advice.
    EXPECT_EQ(report.actions.size(), c.verdict == SplitVerdict::split ? c.k : 1u);
  }
}

// Commits 0 to 7 touch one unit each and 8 to 17 touch two, so independence is 8/18 = 44%. The
// isolations are 2/6 for a, 2/7 for b and c, and 2/8 for d. Advice that simply took the first
// listed group would name d.
TEST(GroupUnits, MixedVerdictNamesTheMostIsolatedGroup) {
  // a has the fewest changes, so it is listed last, but a third of them are its own.
  const std::vector<Touches> units{{"a", {0, 1, 8, 9, 10, 11}},
                                   {"b", {2, 3, 8, 12, 13, 14, 15}},
                                   {"c", {4, 5, 9, 12, 13, 16, 17}},
                                   {"d", {6, 7, 10, 11, 14, 15, 16, 17}}};
  const StructureReport report = group_units("lib/x.go", recorded(18, units), head_of(units));
  ASSERT_EQ(report.groups.size(), 4u);
  EXPECT_EQ(report.groups.back().label, "a");
  EXPECT_EQ(report.summary,
            "Mixed: 44% of changes stayed inside one group. There is some separation, but not "
            "enough to justify the churn of a split.");
  EXPECT_EQ(report.actions,
            std::vector<std::string>{"If you split anything, start with `a` (lib/a.go) \u2014 it "
                                     "is the most self-contained group at 33%."});
}

TEST(GroupUnits, OnlyTheFiveBiggestGroupsAreListed) {
  // Seven lone units of 12 to 6 changes; the two biggest share two commits. The commits of the
  // two unlisted units count neither as touching nor as single: 46 of 48, not 59 of 61.
  const std::vector<Touches> units{{"alpha", span_of(0, 12)},    {"bravo", span_of(10, 21)},
                                   {"charlie", span_of(21, 31)}, {"delta", span_of(31, 40)},
                                   {"echo", span_of(40, 48)},    {"foxtrot", span_of(48, 55)},
                                   {"golf", span_of(55, 61)}};
  const StructureReport report = group_units("a.py", recorded(61, units), head_of(units));
  // `foxtrot` and `golf` have 7 and 6 changes, enough to be listed alone, so it is the limit of
  // five that drops them.
  ASSERT_EQ(report.groups.size(), 5u);
  std::vector<std::string> labels;
  for (const UnitGroup& g : report.groups) labels.push_back(g.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"alpha", "bravo", "charlie", "delta", "echo"}));
  EXPECT_EQ(report.independence, 46.0 / 48.0);
  EXPECT_EQ(report.summary,
            "5 independent groups: 96% of changes touched only one of them. This file holds 5 "
            "jobs that do not move together.");
  EXPECT_EQ(report.actions.size(), 5u);
}

TEST(GroupUnits, UnlistedGroupsStillLowerIsolation) {
  // shared has 5 changes, so it is not listed, but two of alpha's commits are also its own.
  const std::vector<Touches> units{
      {"alpha", span_of(0, 10)}, {"bravo", span_of(10, 20)}, {"shared", {8, 9, 20, 21, 22}}};
  const StructureReport report = group_units("a.py", recorded(23, units), head_of(units));
  ASSERT_EQ(report.groups.size(), 2u);
  EXPECT_EQ(report.groups[0].label, "alpha");
  EXPECT_EQ(report.groups[0].isolation, 0.8);
  EXPECT_EQ(report.groups[1].isolation, 1.0);
  // Independence looks at listed groups only: commits 0 to 19 each touch one of the two, and 20 to
  // 22 touch neither and are left out. Isolation counts `shared` as well, so alpha has 8 of 10
  // commits to itself.
  EXPECT_EQ(report.independence, 1.0);
  EXPECT_EQ(report.actions[0],
            "Extract `alpha` into alpha_service.py \u2014 10 changes, 10 lines, 80% of them "
            "independent of the rest.");
}

// 0.125 and 0.375 are exact in binary, so 12.5 and 37.5 are true halves; they go to 12 and 38. The
// summary text rounds differently, showing 64.5 as 65, so the two must not share one rounding
// helper.
TEST(GroupUnits, ActionTextRoundsIsolationHalvesToEven) {
  UnitGroup group{"parse", {{"parseA", 8, 3}, {"parseB", 2, 4}}, 8, 7, 0.125, "p/parse.go"};
  EXPECT_EQ(extract_action_text(group),
            "Extract `parseA`, `parseB` into p/parse.go \u2014 8 changes, 7 lines, 12% of them "
            "independent of the rest.");
  group.isolation = 0.375;
  EXPECT_EQ(extract_action_text(group),
            "Extract `parseA`, `parseB` into p/parse.go \u2014 8 changes, 7 lines, 38% of them "
            "independent of the rest.");
  // Without a file to extract into there is no action at all, rather than a sentence with a gap.
  group.suggested_file.reset();
  EXPECT_EQ(extract_action_text(group), std::nullopt);
}

// Both ends of a line range count, so 11 to 14 is 4 lines and 10 to 10 is 1. The repeated `run`
// keeps one entry in the map, with the later size replacing 7, but adds two to the count.
TEST(HeadUnits, LaterUnitOfARepeatedNameDecides) {
  const HeadUnits head =
      head_units_of({{"(file header)", 1, 2}, {"run", 3, 9}, {"stop", 10, 10}, {"run", 11, 14}});
  EXPECT_EQ(head.count, 4u);
  EXPECT_EQ(head.lines, (std::map<std::string, uint32_t, std::less<>>{
                            {"(file header)", 2}, {"run", 4}, {"stop", 1}}));
}

TEST(NameWords, SplitsAtSeparatorsAndCaseChanges) {
  struct Case {
    std::string name;
    std::vector<std::string> words;
  };
  // A run of capitals ends before the one that starts a lower-case word, so XMLRequest gives xml
  // and request. A digit stays with the letters before it, and the single d of `load2D` is
  // dropped. The non-ASCII literals are split in two because a hex escape takes in every hex digit
  // that follows, and the b and e of `berParser` are hex digits.
  const std::vector<Case> cases{
      {"parseXMLRequest", {"parse", "xml", "request"}},
      {"toJSON2Xml", {"json2", "xml"}},  // "to" is a stop word
      {"HTTPServer", {"http", "server"}},
      {"__user--name..", {"user", "name"}},
      {"get_value_from_cache", {"cache"}},
      {"load2D", {"load2"}},
      {"\xC3\x9C"
       "berParser",
       {"\xC3\x9C"
        "ber",
        "parser"}},  // only A-Z are lowered
      {"fn", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(name_words(c.name), c.words) << c.name;
  }
}

TEST(SharedWord, MostNamesThenLongerWord) {
  struct Case {
    std::vector<std::string> names;
    std::optional<std::string> word;
  };
  // In the first row parse and header each occur in two names, and header wins by length. In the
  // second parse occurs in three names and beats the longer render, which has two. A word found in
  // a single name is never shared.
  const std::vector<Case> cases{
      {{"parseHeader", "parseBody", "renderHeader"}, "header"},
      {{"xmlParse", "xmlRender", "jsonRender", "jsonParse", "parseAll"}, "parse"},
      {{"headerHeader", "parse"}, std::nullopt},  // a word counts once per name
      {{"handleRequest", "closeSocket"}, std::nullopt},
      {{"parseHeader"}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shared_word(c.names), c.word) << c.names.front();
  }
}

// TypeScript and Go files take the bare word, while Rust, Python and C++ files get `_service`
// added. The language is found whatever the case of the extension, but the extension is copied as
// written, so `Main.GO` gives `header.GO`. A path without a folder gets no slash.
TEST(SuggestedFilePath, FollowsTheLanguageOfThePath) {
  EXPECT_EQ(suggested_file_path("src/app/server.ts", "header"), "src/app/header.ts");
  EXPECT_EQ(suggested_file_path("src/lib.rs", "header"), "src/header_service.rs");
  EXPECT_EQ(suggested_file_path("main.py", "header"), "header_service.py");
  EXPECT_EQ(suggested_file_path("cmd/tool/Main.GO", "header"), "cmd/tool/header.GO");
  EXPECT_EQ(suggested_file_path("include/a.hpp", "header"), "include/header_service.hpp");
}

TEST(NameListText, NamesAtMostThree) {
  const std::vector<StructureUnit> units{
      {"a", 1, 1}, {"b", 1, 1}, {"c", 1, 1}, {"d", 1, 1}, {"e", 1, 1}};
  // Returns a view into `units` without copying, so `n` must not exceed its five entries. The
  // sizes lie on both sides of three, where the tail with the number of remaining names begins.
  const auto first = [&](std::size_t n) { return std::span(units).first(n); };
  EXPECT_EQ(name_list_text(first(1)), "`a`");
  EXPECT_EQ(name_list_text(first(2)), "`a`, `b`");
  EXPECT_EQ(name_list_text(first(3)), "`a`, `b`, `c`");
  EXPECT_EQ(name_list_text(first(4)), "`a`, `b`, `c` and 1 more");
  EXPECT_EQ(name_list_text(first(5)), "`a`, `b`, `c` and 2 more");
}

}  // namespace
}  // namespace quarn::analyzer
