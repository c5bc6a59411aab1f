#include "report/structure_records.h"

#include <gtest/gtest.h>

namespace quarn::report {
namespace {

TEST(StructureReport, TooLittleHistory) {
  StructureReport report;
  report.path = "src/a.rs";
  report.commits_analyzed = 2;
  report.entities_tracked = 4;
  report.summary = "Not enough history to judge this file.";
  EXPECT_EQ(structure_report_to_json(report),
            "{\"path\":\"src/a.rs\",\"commitsAnalyzed\":2,\"entitiesTracked\":4,\"groups\":[],"
            "\"independence\":0.0,\"verdict\":\"inconclusive\","
            "\"summary\":\"Not enough history to judge this file.\",\"actions\":[]}");
}

TEST(StructureReport, GroupsAndUnitsInOrder) {
  StructureReport report;
  report.path = "lib/big.py";
  report.commits_analyzed = 40;
  report.entities_tracked = 9;
  report.groups = {
      UnitGroup{"parse",
                {{"parse_head", 12, 30}, {"say \"hi\"\\", 3, 4}},
                14,
                34,
                0.25,
                "lib/big_parse.py"},
      UnitGroup{"render", {{"render", 6, 10}}, 6, 10, 2.0 / 3.0, std::nullopt},
  };
  report.independence = 0.5;
  report.verdict = SplitVerdict::split;
  report.summary = "Two groups.";
  report.actions = {"Move parse", "Move render"};
  const std::string text = structure_report_to_json(report);
  EXPECT_EQ(text,
            "{\"path\":\"lib/big.py\",\"commitsAnalyzed\":40,\"entitiesTracked\":9,\"groups\":["
            "{\"label\":\"parse\",\"entities\":[{\"name\":\"parse_head\",\"changes\":12,"
            "\"lines\":30},{\"name\":\"say \\\"hi\\\"\\\\\",\"changes\":3,\"lines\":4}],"
            "\"changes\":14,\"lines\":34,\"isolation\":0.25,"
            "\"suggestedFile\":\"lib/big_parse.py\"},"
            "{\"label\":\"render\",\"entities\":[{\"name\":\"render\",\"changes\":6,"
            "\"lines\":10}],\"changes\":6,\"lines\":10,\"isolation\":0.6666666666666666,"
            "\"suggestedFile\":null}],"
            "\"independence\":0.5,\"verdict\":\"split\",\"summary\":\"Two groups.\","
            "\"actions\":[\"Move parse\",\"Move render\"]}");
  EXPECT_EQ(structure_report_to_json(report), text);
  report.verdict = SplitVerdict::keep;
  EXPECT_NE(structure_report_to_json(report).find("\"verdict\":\"keep\""), std::string::npos);
}

}  // namespace
}  // namespace quarn::report
