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
      // One leading space on a code line makes every space a level.
      {"a\n x\n        b\n", 8},
      // Tabs and spaces mixed in any order: the unit comes from spaces before any tab.
      {"a\n  x\n\t  \t  y\n", 4},
      // Comment, blank and white-space-only lines neither raise the nesting nor set the unit.
      {"a\n                // deep\n\t\t\t# deeper\n\t\t\t\n    b\n", 1},
      {"a\n \n    b\n        c\n", 2},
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
  EXPECT_EQ(m.max_nesting, 1u);  // the comment line's single space is no unit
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

// Block comments as C and JavaScript write them, " * " on every line: the comment's one blank
// is no indent unit, so each level of code counts once (it counted four or two times over).
TEST(MeasureSource, CommentLinesSetNoIndentUnit) {
  const std::string c =
      "/*\n"
      " * Parses the thing,\n"
      "  if anything is there.\n"
      " */\n"
      "int f(int a) {\n"
      "    /* Inner note:\n"
      "     * twice as deep. */\n"
      "    if (a) {\n"
      "        while (a--) {\n"
      "            g(a);\n"
      "        }\n"
      "    }\n"
      "    return 0;\n"
      "}\n";
  EXPECT_EQ(measure_source("src/f.c", c).max_nesting, 3u);
  const std::string js =
      "/**\n"
      " * Handles a request.\n"
      " * @param {Object} req\n"
      " */\n"
      "function handle(req) {\n"
      "  if (req) {\n"
      "    send(req);\n"
      "  }\n"
      "}\n";
  EXPECT_EQ(measure_source("lib/handle.js", js).max_nesting, 2u);
}

// Lines that continue a statement are aligned with it, not nested: arguments under their
// parenthesis, a ternary's branch, a chained call, a macro's body; a stray line of one blank
// among lines indented by four is no unit either.
TEST(MeasureSource, ContinuationsAndStrayBlanksAreNoNesting) {
  const std::string c =
      "#define SWAP(a, b) do { \\\n"
      "                          int t = a; a = b; b = t; \\\n"
      "                        } while (0)\n"
      "int f(int a) {\n"
      "    if (a) {\n"
      "        call(a,\n"
      "                                 a + 1);\n"
      "        int b = a ? first(a) :\n"
      "                               second(a);\n"
      "        int c = a +\n"
      "                                   b;\n"
      "    }\n"
      " return 0;\n" +
      repeat("    x++;\n", 30) + "}\n";
  EXPECT_EQ(measure_source("src/f.c", c).max_nesting, 2u);
  const std::string js =
      "function f(items) {\n"
      "  return items\n"
      "                    .filter(Boolean)\n"
      "                    .map((x) => x + 1)\n"
      "}\n";
  EXPECT_EQ(measure_source("lib/f.js", js).max_nesting, 1u);
  // A line deeper than a continuing line before it continues too (a ternary's branch that
  // runs on over lines).
  const std::string java =
      "class A {\n"
      "  Object f(int t) {\n"
      "    return t == 1\n"
      "        ? (Foo)\n"
      "            new Foo(\n"
      "                1)\n"
      "        : null;\n"
      "  }\n"
      "}\n";
  EXPECT_EQ(measure_source("A.java", java).max_nesting, 2u);
  // In a file indented by tabs, the few lines that begin with blanks are aligned: they give no
  // unit of one or seven.
  const std::string tabs = "int f(void)\n{\n" + repeat("\tif (a) {\n\t\tx();\n\t}\n", 20) +
                           "       if (b) {\n"
                           "\t\t       y = 1;\n"
                           " }\n"
                           "}\n";
  EXPECT_EQ(measure_source("grep.c", tabs).max_nesting, 3u);
  // A lambda's body aligned under its call's parenthesis stands where its statement does,
  // a block deeper; a stream's next << continues.
  const std::string lambda =
      "void f() {\n"
      "  g_signal_connect(window, \"destroy\", G_CALLBACK(+[](GtkWidget*, gpointer data) {\n"
      "                     shell_of(data)->view = nullptr;\n"
      "                     if (data) {\n"
      "                       done();\n"
      "                     }\n"
      "                   }),\n"
      "                   nullptr);\n"
      "  std::cerr << \"a\"\n"
      "                                          << \"b\";\n"
      "}\n";
  EXPECT_EQ(measure_source("window.cpp", lambda).max_nesting, 3u);
  // Python continues lines inside any bracket; a deeper body is nesting.
  const std::string py =
      "def f(a):\n"
      "    x = g(a,\n"
      "                              b)\n"
      "    if a:\n"
      "        return {\n"
      "                                   'k': 1,\n"
      "        }\n";
  EXPECT_EQ(measure_source("f.py", py).max_nesting, 2u);
}

// Words and operators in comments and strings are no branch points: a struct whose field
// comments read like conditions has none, and neither has a message or a docstring.
TEST(MeasureSource, DecisionsOnlyInCode) {
  const std::string c =
      "struct client {\n"
      "    int flags;        /* used for i, or if none then while idle */\n"
      "    char *name;       // for logging, and for CLIENT LIST\n"
      "    int (*cb)(int);   /* when && || */\n"
      "};\n"
      "int g(int a) {\n"
      "    log(\"retry for a while or fail && give up\");\n"
      "    return a && a > 1 ? 1 : 0;  // if a\n"
      "}\n";
  EXPECT_EQ(measure_source("src/client.h", c).decisions, 1u);
  const std::string py =
      "def f(a):\n"
      "    \"\"\"Return a if it is set,\n"
      "    or else None and nothing while idle.\n"
      "    \"\"\"\n"
      "    return a if a else 'or' and None  # or\n";
  EXPECT_EQ(measure_source("f.py", py).decisions, 2u);
  const std::string js = "const s = `for ${a && b} while`; // if\n";
  EXPECT_EQ(measure_source("a.js", js).decisions, 1u);
}

// The worst function is a function, measured over its own body: declarations that look like a
// struct's head (a field, a local, a parameter, a return type) head nothing, a function whose
// parameters run over lines is found by no head and gives its decisions to no other, and
// types, prototypes, calls and the #else branch of a duplicated head are no functions.
TEST(MeasureSource, WorstFunctionIsAFunctionOverItsOwnBody) {
  const std::string c =
      "struct redisServer {\n"                           // 1
      "    struct saveparam *saveparams; /* if or */\n"  // 2
      "    int dirty;\n"                                 // 3
      "};\n"                                             // 4
      "int parse(const char *s,\n"                       // 5
      "          int n);\n"                              // 6
      "static void zdiff(zsetopsrc *src, long n) {\n"    // 7
      "    struct object_id *oid = NULL;\n"              // 8
      "    if (a && b) x();\n"                           // 9
      "    if (c || d) y();\n"                           // 10
      "}\n"                                              // 11
      "\n"                                               // 12
      "/* Chooses the algorithm. */\n"                   // 13
      "static int zsetChooseDiffAlgorithm(zsetopsrc *src,\n"
      "                                   long setnum) {\n" +
      repeat("    if (a && b || c) x();\n", 3) + "}\n";
  // zdiff: lines 7 to 11, 4 decisions; the next function's 9 are its own.
  EXPECT_EQ(measure_source("src/t_zset.c", c).worst_function, (WorstFunction{"zdiff", 5, 4}));

  const std::string duplicated =
      "#ifdef HAVE_A\n"
      "int f(int a) {\n"
      "#else\n"
      "int f(int a, int b) {\n"
      "#endif\n"
      "    if (a) x(); if (a) y();\n"
      "    if (a) z(); if (a) w();\n"
      "}\n"
      "int g(void) { return 0; }\n";
  EXPECT_EQ(measure_source("a.c", duplicated).worst_function, (WorstFunction{"f", 7, 4}));

  const std::string js =
      "class Router {\n"
      "  route(req) {\n"
      "    if (req.a && req.b) go(); if (req.c || req.d) go();\n"
      "  }\n"
      "}\n"
      "const total = (a + b) * 2\n"
      "const twice = (x) => x && x.a || x.b && x.c || x.d\n"
      "  forEach(items, function (item) {\n"
      "    if (item && item.a || item.b) go();\n"
      "    if (item.c && item.d) go();\n"
      "  })\n";
  EXPECT_EQ(measure_source("lib/router.js", js).worst_function, (WorstFunction{"route", 3, 4}));

  const std::string py =
      "class Cache:\n"
      "    if DEBUG and TRACE or LOG and WARN:\n"
      "        level = 1\n"
      "    def get(self, k):\n"
      "        if k and self.a or self.b:\n"
      "            return 1\n"
      "        return 2 if k else 3\n"
      "\n"
      "def helper():\n"
      "    pass\n"
      "\n"
      "if __name__ == '__main__':\n"
      "    for a in b:\n"
      "        if c and d or e:\n"
      "            run()\n";
  EXPECT_EQ(measure_source("cache.py", py).worst_function, (WorstFunction{"get", 4, 4}));

  const std::string rust =
      "pub trait Run {\n"
      "    fn run(&self);\n"
      "}\n"
      "impl Run for Job {\n"
      "    fn run(&self) {\n"
      "        if a && b || c { go() }\n"
      "        while d { go() }\n"
      "    }\n"
      "}\n"
      "struct Job { a: bool, b: bool }\n";
  EXPECT_EQ(measure_source("src/job.rs", rust).worst_function, (WorstFunction{"run", 4, 4}));

  const std::string java =
      "public abstract class Task {\n"
      "    public abstract void run(int a, int b);\n"
      "    public static int pick(int a)\n"
      "    {\n"
      "        if (a > 1 && a < 5 || a == 9) return 1;\n"
      "        for (;;) { return 2; }\n"
      "    }\n"
      "}\n";
  EXPECT_EQ(measure_source("Task.java", java).worst_function, (WorstFunction{"pick", 5, 4}));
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
