/*
 * Checks how a file's text is cut into named units, each running from the line that heads it to
 * the line before the next head. Most tests hand a path and a text to extract_entities and compare
 * names and 1-based line ranges; the path picks the language's rules, and a path without rules
 * gives nothing. Two tables of single-line files settle what counts as a head, one in ASCII and
 * one for Unicode letters and spaces. The last two tests use threads to check that the shared
 * patterns are built once and keep their addresses.
 */
#include "analyzer/entities.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace quarn::analyzer {

// GoogleTest finds this by argument-dependent lookup, so it has to stand in Entity's own
// namespace: inside the unnamed namespace below it would not be found. A failed comparison then
// prints units as {a 1..6}.
void PrintTo(const Entity& e, std::ostream* os) {
  *os << "{" << e.name << " " << e.first << ".." << e.last << "}";
}

namespace {

// Builds `count` lines, each ended by a line feed, where line n reads "x = n" unless `heads` names
// that line. Lines count from 1, as in Entity: numbered_lines(3, {{2, "def a():"}}) gives "x = 1",
// "def a():", "x = 3". A head placed outside 1..count is dropped without notice.
std::string numbered_lines(int count, const std::vector<std::pair<int, std::string>>& heads) {
  std::string text;
  for (int n = 1; n <= count; ++n) {
    std::string line = "x = " + std::to_string(n);
    for (const auto& [at, head] : heads) {
      if (at == n) line = head;
    }
    text += line + "\n";
  }
  return text;
}

TEST(Entities, UnitsCoverTheTextFromHeadToHead) {
  // Without a head there are no units at all; "(file header)" is only given for lines that stand
  // before a first head.
  EXPECT_TRUE(extract_entities("a.py", numbered_lines(20, {})).empty());
  EXPECT_TRUE(extract_entities("a.py", "").empty());

  EXPECT_EQ(extract_entities("a.py", numbered_lines(6, {{1, "def a():"}})),
            (std::vector<Entity>{{"a", 1, 6}}));
  EXPECT_EQ(extract_entities("a.py", numbered_lines(8, {{5, "def a():"}})),
            (std::vector<Entity>{{"(file header)", 1, 4}, {"a", 5, 8}}));
  EXPECT_EQ(extract_entities("a.py", numbered_lines(20, {{3, "def a():"}, {10, "class B:"}})),
            (std::vector<Entity>{{"(file header)", 1, 2}, {"a", 3, 9}, {"B", 10, 20}}));
  // A head on the last line, with and without a final line feed; '\r\n' is one break.
  EXPECT_EQ(extract_entities("a.py", "x = 1\r\ndef a():\r\n"),
            (std::vector<Entity>{{"(file header)", 1, 1}, {"a", 2, 2}}));
  EXPECT_EQ(extract_entities("a.py", "x = 1\ndef a():"),
            (std::vector<Entity>{{"(file header)", 1, 1}, {"a", 2, 2}}));
  // A nested def ends the enclosing unit; a repeated name gives a unit of its own.
  EXPECT_EQ(extract_entities("a.py", "def f():\n    def g():\n        pass\ndef f():\n    pass\n"),
            (std::vector<Entity>{{"f", 1, 1}, {"g", 2, 3}, {"f", 4, 5}}));
}

TEST(Entities, LinesThatAreNotUtf8HoldNoHead) {
  EXPECT_EQ(extract_entities("a.py", "def a():\n    def \xFF():\ndef b\xE9():\ndef c():\n\xE3\x80"),
            (std::vector<Entity>{{"a", 1, 3}, {"c", 4, 5}}));
}

struct HeadCase {
  std::string path;
  std::string line;
  std::optional<std::string> name;  // none: the line is no head
};

TEST(Entities, HeadsPerLanguage) {
  const std::vector<HeadCase> cases = {
      {"a.py", "async def fetch(url):", "fetch"},
      {"a.py", "        class Cache(Base):", "Cache"},
      {"a.py", "# def commented():", std::nullopt},
      {"a.py", "define(x)", std::nullopt},

      {"a.js", "export default class App extends Base {", "App"},
      {"a.js", "function* gen() {", "gen"},
      {"a.js", "const handler = async (req) => {", "handler"},
      {"a.ts", "let pick = <T>(x: T) => x", "pick"},
      {"a.js", "var total = (a + b) * 2", "total"},
      {"a.js", "const total = 5;", std::nullopt},
      {"a.js", "module.exports.run = function () {", "run"},
      {"a.js", "this.onClick = (e) => {", "onClick"},
      {"a.js", "obj.handle = e => e.x", "handle"},
      {"a.js", "  constructor(props) {", "constructor"},
      {"a.js", "  static async get load(a, b) {", "load"},
      {"a.js", "  if (ready) {", std::nullopt},
      {"a.js", "  switch (kind) {", std::nullopt},
      {"a.js", "} else if (x) {", std::nullopt},
      {"a.js", "  for (let i = 0; i < n; i++) {", std::nullopt},
      {"a.js", "call(x) {", std::nullopt},

      {"a.rs", "pub(super) async fn load(", "load"},
      {"a.rs", "    pub(crate) const unsafe fn raw() {}", "raw"},
      {"a.rs", "extern \"C\" fn callback() {", "callback"},
      {"a.rs", "impl<T> Display for Wrapper<T> {", "Wrapper"},
      {"a.rs", "impl Parser {", "Parser"},
      {"a.rs", "pub enum Token {", "Token"},
      {"a.rs", "#[test]", std::nullopt},
      {"a.rs", "    // fn commented() {", std::nullopt},

      {"a.go", "func (s *Server) Start() error {", "Start"},
      {"a.go", "func main() {", "main"},
      {"a.go", "type Config struct {", "Config"},
      {"a.go", "\tfunc() {", std::nullopt},
      {"a.go", "  type inner int", std::nullopt},

      {"A.java", "public static void main(String[] args) {", "main"},
      {"A.java", "    private final Map<String,List<Integer>> index(int n) {", "index"},
      {"A.kt", "data class User(val name: String)", "User"},
      {"A.kt", "    override fun onCreate(b: Bundle) {", "onCreate"},
      {"A.kt", "fun greet() {", "greet"},
      {"A.cs", "public sealed record Point(int X, int Y);", "Point"},
      {"A.java", "void run() {", std::nullopt},
      {"A.java", "    return (x);", std::nullopt},

      {"a.c", "static int parse(const char *s)", "parse"},
      {"a.c", "char **split(const char *s) {", "split"},
      {"a.cpp", "std::vector<int> values() const {", "values"},
      {"a.cpp", "int Foo::bar() {", std::nullopt},
      {"a.c", "int main(void) {", "main"},
      {"a.c", "int parse(const char *s);", std::nullopt},
      {"a.cpp", "    void method() {", std::nullopt},
      {"a.c", "else if (y) {", std::nullopt},
      {"a.hpp", "class Foo;", "Foo"},
      {"a.hpp", "  struct Bar {", "Bar"},
      {"a.cc", "namespace quarn {", "quarn"},
      {"a.h", "struct redisServer", "redisServer"},
      {"a.hpp", "class Reader final : public Base {", "Reader"},
      {"a.hpp", "template <> struct hash<Key> {", std::nullopt},
      {"a.hpp", "struct hash<Key> {", "hash"},
      // Declarations of a field, a parameter, a local or a return value of a struct type head
      // nothing.
      {"a.h", "    struct saveparam *saveparams; /* Save points array */", std::nullopt},
      {"a.c", "\t\t      struct object_id *oid,", std::nullopt},
      {"a.c", "    struct redisMemOverhead *mh = getMemoryOverheadData();", std::nullopt},
      {"a.c", "struct foo bar = {", std::nullopt},
      {"a.c", "struct redisMemOverhead *getMemoryOverheadData(void) {", "getMemoryOverheadData"},
      {"a.cpp", "  class std::vector<int> *v;", std::nullopt},
      {"a.c", "#define MAX(a, b) ((a) > (b) ? (a) : (b))", std::nullopt},
      // Inside a block comment: would match if searched.
      {"a.c", "*parse(const char *s)", std::nullopt},

      {"Makefile", "all: build()", std::nullopt},
      {"a.rb", "def ruby_method", std::nullopt},
  };
  for (const HeadCase& c : cases) {
    const std::vector<Entity> got = extract_entities(c.path, c.line);
    if (c.name) {
      EXPECT_EQ(got, (std::vector<Entity>{{*c.name, 1, 1}})) << c.path << ": " << c.line;
    } else {
      // The message is only evaluated when the check fails, and then `got` has a first entry to
      // name.
      EXPECT_TRUE(got.empty()) << c.path << ": " << c.line << " gave " << got.front().name;
    }
  }
}

// Some literals are split because a \x escape takes all the hex digits that follow: "\x0Bclass"
// would read the 'c' as part of the escape. Names are compared byte for byte, so an accented
// letter has to come back in the encoding it had.
TEST(Entities, UnicodeLettersAndSpaces) {
  // Names continue with any letter or number, spaces are the Unicode ones, and "function" must
  // end a word; ASCII-only classes stay ASCII (a name cannot begin with a non-ASCII letter).
  const std::vector<HeadCase> cases = {
      {"a.py", "def caf\xC3\xA9_2(x):", "caf\xC3\xA9_2"},
      {"a.py", "def x\xD9\xA3():", "x\xD9\xA3"},  // Arabic-Indic digit three
      {"a.py", "def \xC3\xA9t\xC3\xA9():", std::nullopt},
      {"a.py", "def\xC2\xA0run():", "run"},  // no-break space
      {"a.py",
       "\x0B"
       "class Vt:",
       "Vt"},  // vertical tab
      {"a.py",
       "class\xC2\x85"
       "Nel:",
       "Nel"},                                         // next line
      {"a.py", "def\xE1\xA0\x8Eold():", "old"},        // Mongolian vowel separator
      {"a.py", "def\xE2\x80\x8Bzw():", std::nullopt},  // zero width space is no space
      {"a.rs", "fn\xE3\x80\x80go() {", "go"},          // ideographic space
      {"a.rs",
       "impl\xE2\x80\x83\xC3\x9C"
       "ber {",
       std::nullopt},
      {"a.go", "func (s *S) N\xC3\xA4he() {", "N\xC3\xA4he"},
      {"a.c",
       "int\xC2\xA0"
       "f\xC3\xBC(void)",
       "f\xC3\xBC"},
      {"A.kt",
       "\xE2\x80\x82"
       "fun gr\xC3\xBC\xC3\x9F() {",
       "gr\xC3\xBC\xC3\x9F"},
      {"a.js", "const a\xC3\xA9 = (x) => x", "a\xC3\xA9"},
      {"a.js", "obj.run = function(x) {", "run"},
      {"a.js", "obj.run = function", "run"},
      {"a.js", "obj.run = function\xC2\xA0(x) {", "run"},
      {"a.js", "obj.run = functional(x)", std::nullopt},
      {"a.js", "obj.run = function\xC3\xA9(x)", std::nullopt},
      {"a.js", "obj.run = function\xD9\xA3", std::nullopt},
  };
  for (const HeadCase& c : cases) {
    const std::vector<Entity> got = extract_entities(c.path, c.line);
    if (c.name) {
      EXPECT_EQ(got, (std::vector<Entity>{{*c.name, 1, 1}})) << c.path << ": " << c.line;
    } else {
      EXPECT_TRUE(got.empty()) << c.path << ": " << c.line << " gave " << got.front().name;
    }
  }
}

TEST(Entities, LongBlankRunsGiveTheTrueAnswer) {
  // Runs of blanks that a backtracking search explores quadratically (and gives up on): the
  // line without '(' is no head and the lines around still count; the one with a parameter
  // list is a head, and so is a struct head that only the pattern's second alternative takes.
  const std::string blanks(20000, ' ');
  EXPECT_EQ(extract_entities("a.c", "int f(void) {\nstatic" + blanks + "x\n"),
            (std::vector<Entity>{{"f", 1, 2}}));
  EXPECT_EQ(extract_entities("a.c", "int f(void) {\nstatic" + blanks + "x(void) {\n"),
            (std::vector<Entity>{{"f", 1, 1}, {"x", 2, 2}}));
  EXPECT_EQ(extract_entities("a.rs", "impl" + blanks + "Big {\n"),
            (std::vector<Entity>{{"Big", 1, 1}}));
  EXPECT_EQ(extract_entities("a.c", "struct" + blanks + "Big {\n"),
            (std::vector<Entity>{{"Big", 1, 1}}));
}

TEST(Entities, ThePatternTableIsBuiltOnceForAllThreads) {
  std::vector<const EntityPatterns*> seen(8, nullptr);
  {
    // Leaving this block joins the threads, so each slot is written before it is read below.
    // `seen` has its full size beforehand and is not resized, which keeps the references held by
    // the threads valid.
    std::vector<std::jthread> threads;
    for (auto& slot : seen) threads.emplace_back([&slot] { slot = &entity_patterns(); });
  }
  for (const EntityPatterns* p : seen) EXPECT_EQ(p, &entity_patterns());
}

TEST(Entities, EachLanguagesPatternIsCompiledOnceWhicheverThreadAsksFirst) {
  constexpr std::size_t kLanguages = 6;
  // 24 threads, four for each of six languages: i = 1, 7, 13 and 19 all ask for language 1, so
  // threads compete for the same entry as well as for different ones.
  std::vector<const Regex*> seen(4 * kLanguages, nullptr);
  {
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
      threads.emplace_back(
          [&seen, i] { seen[i] = &entity_pattern(static_cast<Language>(i % kLanguages)); });
    }
  }
  const EntityPatterns& table = entity_patterns();
  // entity_pattern must hand out the shared table's own entry at the language's index, not a copy;
  // equal addresses show both.
  for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], &table[i % kLanguages]) << i;
  EXPECT_EQ(extract_entities("m.go", "package m\nfunc Run() {\n}\n"),
            (std::vector<Entity>{{"(file header)", 1, 1}, {"Run", 2, 3}}));
}

}  // namespace
}  // namespace quarn::analyzer
