#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "analyzer/snapshot.h"
#include "measure_printers.h"

namespace quarn::analyzer {
namespace {

using report::WorstFunction;

std::string repeat(const std::string& line, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += line;
  return out;
}

TEST(CountDecisions, WholeCaseSensitiveWordsAndOperatorPairs) {
  const std::vector<std::pair<std::string, uint32_t>> cases = {
      {"} else if (a && b || c) {", 3},
      {"elif x and y:", 2},
      {"a &&& b", 1},
      {"a &&&& b", 2},
      {"a ||| b |", 1},
      {"If x AND y FOR z", 0},
      {"for_each(items)", 0},
      {"if_ready or format orders", 1},
      {"case when while catch rescue foreach", 6},
      {"x ? y : z; switch else try loop unless", 0},
      {"if(a)if(b)", 2},
      {"1if if1 _if", 0},
      // Letters outside ASCII join a word; other characters separate words.
      {"\xC3\xA9if if\xC3\xA9", 0},
      {"\xC2\xB7if\xC2\xB7", 1},
      {"", 0},
  };
  for (const auto& [line, count] : cases) EXPECT_EQ(count_decisions(line), count) << line;
}

TEST(CountDecisions, ACutMultiByteSequenceIsNoLetter) {
  EXPECT_EQ(count_decisions("if \xC3"), 1u);
  EXPECT_EQ(count_decisions("\xE2\x82"), 0u);
}

TEST(MeasureSource, LinesFollowTheLineRules) {
  const std::vector<std::pair<std::string, uint32_t>> cases = {
      {"", 0}, {"a", 1}, {"a\nb", 2}, {"a\nb\n", 2}, {"\n\n", 2}, {"a\r\nb\r\n", 2}, {"\r", 1}};
  for (const auto& [text, lines] : cases) EXPECT_EQ(measure_source("a.c", text).lines, lines);
}

TEST(MeasureSource, NestingCountsTabsAndIndentUnits) {
  struct Case {
    std::string text;
    uint32_t max_nesting;
  };
  const std::vector<Case> cases = {
      // No line starts with a space: the unit is 4.
      {"a\n\t\tb\n", 2},
      // Two spaces is the unit: six spaces are level 3.
      {"a\n  b\n      c\n", 3},
      // Two tabs and four spaces under the unit 4.
      {"a\n    b\n\t\t    c\n", 3},
      // One leading space anywhere, even on a blank line, makes every space a level.
      {"a\n \n        b\n", 8},
      // Tabs and spaces mixed in any order: the unit comes from spaces before any tab.
      {"a\n  x\n\t  \t  y\n", 4},
      // Comment and blank lines never raise the nesting, but they do set the unit.
      {"a\n                // deep\n\t\t\t# deeper\n\t\t\t\n  b\n", 1},
      {"        * doc\n/* x */\n", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(measure_source("a.c", c.text).max_nesting, c.max_nesting) << c.text;
}

TEST(MeasureSource, DecisionsCountOnlyCodeLines) {
  const std::string text =
      "#if A && B\n"
      "// if a && b\n"
      "/* if */\n"
      " * if or and\n"
      "\n"
      "int f(int a) {\n"
      "  if (a && a > 1) return 1;\n"
      "  while (a || b) a--;\n"
      "}\n";
  const FileMeasure m = measure_source("a.c", text);
  EXPECT_EQ(m.decisions, 4u);
  EXPECT_EQ(m.max_nesting, 2u);  // the comment line's single space made the unit 1
  EXPECT_EQ(m.worst_function, (WorstFunction{"f", 4, 4}));
}

// A Python function of `lines` lines holding `decisions` decision points.
std::string python_function(const std::string& name, int lines, int decisions) {
  return "def " + name + "():\n" + repeat("    if a: pass\n", decisions) +
         repeat("    x = 1\n", lines - 1 - decisions);
}

TEST(MeasureSource, WorstFunctionNeedsFourDecisionsAtEightPerHundredLines) {
  EXPECT_EQ(measure_source("a.py", python_function("f", 50, 4)).worst_function,
            (WorstFunction{"f", 50, 4}));
  EXPECT_FALSE(measure_source("a.py", python_function("f", 51, 4)).worst_function);
  EXPECT_FALSE(measure_source("a.py", python_function("f", 4, 3)).worst_function);
  // Decisions of the file header never make a worst function.
  EXPECT_FALSE(measure_source("a.py", repeat("if a and b or c: pass\n", 5) + "def f(): pass\n")
                   .worst_function);
}

TEST(MeasureSource, WorstFunctionPrefersDecisionsThenLinesThenTheFirst) {
  const auto worst = [](const std::string& text) {
    return measure_source("a.py", text).worst_function;
  };
  EXPECT_EQ(worst(python_function("short", 10, 8) + python_function("long", 30, 7)),
            (WorstFunction{"short", 10, 8}));
  EXPECT_EQ(worst(python_function("a", 20, 7) + python_function("b", 30, 7)),
            (WorstFunction{"b", 30, 7}));
  EXPECT_EQ(worst(python_function("a", 30, 7) + python_function("b", 20, 7)),
            (WorstFunction{"a", 30, 7}));
  EXPECT_EQ(worst(python_function("a", 20, 7) + python_function("b", 20, 7)),
            (WorstFunction{"a", 20, 7}));
}

TEST(MeasureSource, CarriesOwnTests) {
  const std::vector<std::tuple<std::string, std::string, bool>> cases = {
      {"src/lib.rs", "fn f() {}\n// #[cfg(test)] lives elsewhere\n", true},
      {"SRC/LIB.RS", "#[cfg(test)]\nmod tests {}\n", true},
      {"src/lib.rs", "#[cfg(not(test))]\n", false},
      {"t.py", "class T:\n    def test_parse(self):\n        pass\n", true},
      {"T.PY",
       "\xC2\xA0"
       "def test_x(): pass\n",
       true},
      {"t.py", "def testparse():\n    pass\n", false},
      {"t.py", "x = 'def test_y'\n", false},
      {"a_test.go", "func TestX(t *testing.T) {}\n", false},
      {"a.ts", "def test_x():\n#[cfg(test)]\n", false},
  };
  for (const auto& [path, text, carries] : cases) {
    EXPECT_EQ(measure_source(path, text).carries_own_tests, carries) << path << ": " << text;
  }
}

TEST(MeasureSource, AWholeFile) {
  const std::string text =
      "#include <stdio.h>\n"
      "\n"
      "static int classify(int a, int b)\n"
      "{\n"
      "    if (a > 0 && b > 0) {\n"
      "        for (int i = 0; i < a; i++) {\n"
      "            if (i == b || i == -b) return 1;\n"
      "        }\n"
      "    }\n"
      "    return 0;\n"
      "}\n"
      "int main(void) {\n"
      "    return classify(1, 2);\n"
      "}\n";
  const FileMeasure m = measure_source("src/main.c", text);
  EXPECT_EQ(m, (FileMeasure{WorstFunction{"classify", 9, 5}, 14, 3, 5, false}));
}

TEST(MeasureContent, TextThatIsNotUtf8OnlyGetsItsLines) {
  EXPECT_EQ(measure_content("a.c", "caf\xE9\nna\xEFve\n"),
            (FileMeasure{std::nullopt, 2, 0, 0, false}));
  EXPECT_EQ(measure_content("a.c", "if (a && b) caf\xE9\n\n  x\xE9"),
            (FileMeasure{std::nullopt, 3, 0, 0, false}));
  EXPECT_EQ(measure_content("a.c", "").lines, 0u);
  EXPECT_EQ(measure_content("a.c", "if (a && b) x;\n").decisions, 2u);
}

}  // namespace
}  // namespace quarn::analyzer
