#include "analyzer/ignore_rules.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "common/regex.h"
#include "common/unicode.h"
#include "common/utf8.h"
#include "temp/temp_folder.h"

namespace quarn::analyzer {
namespace {

struct MatchCase {
  std::string rules;  // the file's text
  std::vector<std::string> paths;
  bool ignored;
};

TEST(IgnoreRules, DecideByTheLastMatchingRule) {
  const std::vector<MatchCase> cases = {
      {"dist", {"dist", "web/dist/app.js", "dist/x/y"}, true},
      {"dist", {"distribution/x", "xdist", "src/dist.c"}, false},
      {"build/", {"build/out.o", "a/build/b/c"}, true},
      {"build/", {"build"}, false},
      {"/Makefile", {"Makefile"}, true},
      {"/Makefile", {"docs/Makefile"}, false},
      {"doc/*.md", {"doc/a.md", "doc/.md"}, true},
      {"doc/*.md", {"doc/sub/a.md", "x/doc/a.md"}, false},
      {"a/**/b", {"a/b", "a/x/b", "a/x/y/b", "a/b/c"}, true},
      {"a/**/b", {"a/xb", "x/a/b"}, false},
      {"a/**/**/**/b", {"a/b", "a/x/b", "a/x/y/z/b"}, true},
      {"a/**/**/**/b", {"a/xb", "ab"}, false},
      {"**/cache", {"cache", "x/y/cache/z"}, true},
      {"logs/**", {"logs/x", "logs/x/y"}, true},
      {"logs/**", {"logs"}, false},
      {"*.log", {"src/app.log", "app.log"}, true},
      {"*.log", {"src/app.LOG", "app.log.txt"}, false},
      {"file?.txt", {"file1.txt"}, true},
      {"file?.txt", {"file10.txt", "file/.txt"}, false},
      {"*.log\n!keep.log", {"keep.log", "x/keep.log"}, false},
      {"*.log\n!keep.log", {"other.log"}, true},
      {"!keep.log\n*.log", {"keep.log"}, true},
      {"build/\n!build/keep.txt", {"build/keep.txt"}, false},
      {"build/\n!build/keep.txt", {"build/other.txt"}, true},
      {"**", {"any", "any/path/at/all"}, true},
      // Blanks around a pattern and around the '!' go.
      {"  dist \t", {"dist"}, true},
      {"*\n !  keep", {"keep"}, false},
      // '#' is tested before '!': this negates the pattern "#x".
      {"*\n!#x", {"#x"}, false},
      {"*\n!#x", {"y"}, true},
      // Only * ? and ** are glob syntax; everything else stands for itself.
      {"a+b(1).txt", {"a+b(1).txt"}, true},
      {"a+b(1).txt", {"aab1.txt", "a+b1.txt"}, false},
      {"[ab].c", {"[ab].c"}, true},
      {"[ab].c", {"a.c"}, false},
      {"{a,b}|c", {"{a,b}|c"}, true},
      {"{a,b}|c", {"a", "c"}, false},
      {"a\\b", {"a\\b"}, true},
      {"a\\b", {"ab"}, false},
      {"^$#&-~x", {"^$#&-~x"}, true},
      {"my file.txt", {"docs/my file.txt"}, true},
      {"données/", {"données/a.txt"}, true},
      {"données/", {"donnees/a.txt"}, false},
  };
  for (const MatchCase& c : cases) {
    const IgnoreRules rules = parse_ignore_rules(c.rules);
    for (const std::string& path : c.paths) {
      EXPECT_EQ(is_ignored(rules, path), c.ignored) << "rules: " << c.rules << " path: " << path;
    }
  }
}

// The expression of one line as the rules' translation table gives it, or none for a line
// without a rule: the reference the engine's matcher of all rules at once must agree with.
std::optional<std::pair<std::string, bool>> table_expression(std::string_view line) {
  std::string_view p = trim_white_space(line);
  if (p.empty() || p.front() == '#') return std::nullopt;
  bool negated = false;
  if (p.front() == '!') {
    negated = true;
    p = trim_white_space(p.substr(1));
    if (p.empty()) return std::nullopt;
  }
  const bool trailing = p.back() == '/';
  while (!p.empty() && p.back() == '/') p.remove_suffix(1);
  bool anchored = !p.empty() && p.front() == '/';
  while (!p.empty() && p.front() == '/') p.remove_prefix(1);
  if (p.empty()) return std::nullopt;
  anchored = anchored || p.find('/') != std::string_view::npos;
  std::string body;
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (p.substr(i, 3) == "**/") {
      body += "(?:.*/)?";
      i += 2;
    } else if (p.substr(i, 2) == "**") {
      body += ".*";
      ++i;
    } else if (p[i] == '*') {
      body += "[^/]*";
    } else if (p[i] == '?') {
      body += "[^/]";
    } else {
      if (std::string_view("\\.+()|[]{}^$#&-~").find(p[i]) != std::string_view::npos) body += '\\';
      body += p[i];
    }
  }
  return std::pair(
      std::string(anchored ? "^" : "^(?:.*/)?") + body + (trailing ? "/.*$" : "(?:/.*)?$"),
      negated);
}

TEST(IgnoreRules, AgreeWithTheTableExpressionsOnRandomRulesAndPaths) {
  // Pieces that meet every case of the table: folders, runs, single characters, anchors,
  // trailing slashes, characters beyond ASCII, and line feeds in paths (which '.' does not take
  // but '[^/]' does).
  const std::vector<std::string> rule_pieces = {"a",  "b",   "/",   "*",       "?",
                                                "**", "**/", "***", "\xC3\xA9"};
  const std::vector<std::string> path_pieces = {"a", "b", "/", "\xC3\xA9", "\n", "ab"};
  std::mt19937 random(56);
  const auto pick = [&](const std::vector<std::string>& pieces, int most) {
    std::string out;
    const int n = 1 + static_cast<int>(random() % static_cast<unsigned>(most));
    for (int i = 0; i < n; ++i) out += pieces[random() % pieces.size()];
    return out;
  };
  // One scratch for every path and every set of rules besides a fresh one for each path: what
  // it remembers of the paths before, and of the rules before, must never change an answer.
  GlobScratch shared;
  for (int round = 0; round < 500; ++round) {
    std::string text;
    std::vector<std::pair<Regex, bool>> table;
    for (int r = 1 + static_cast<int>(random() % 4); r > 0; --r) {
      const std::string line = (random() % 4 == 0 ? "!" : "") + pick(rule_pieces, 5);
      text += line + "\n";
      if (const auto expression = table_expression(line)) {
        table.emplace_back(Regex::compile(expression->first).value(), expression->second);
      }
    }
    const IgnoreRules rules = parse_ignore_rules(text);
    ASSERT_EQ(rules.size(), table.size()) << text;
    for (int n = 0; n < 40; ++n) {
      const std::string path = pick(path_pieces, 6);
      bool expected = false;
      for (const auto& [pattern, negated] : table) {
        if (pattern.is_match(path)) expected = !negated;
      }
      EXPECT_EQ(is_ignored(rules, path), expected) << "rules:\n" << text << "path: " << path;
      EXPECT_EQ(rules.ignores(path, shared), expected) << "rules:\n" << text << "path: " << path;
    }
  }
}

TEST(IgnoreRules, NoRulesIgnoreNothing) {
  EXPECT_FALSE(is_ignored({}, "anything"));
  EXPECT_FALSE(is_ignored(parse_ignore_rules("other"), "anything"));
}

TEST(IgnoreRules, LinesWithoutAPatternAddNoRule) {
  EXPECT_EQ(parse_ignore_rules("").size(), 0u);
  EXPECT_EQ(
      parse_ignore_rules("\n\n   \n\t\n# comment\n   # indented\n!\n  !  \n/\n///\n!//\n").size(),
      0u);
  // Negated rules count like plain ones; a last line without '\n' counts.
  EXPECT_EQ(parse_ignore_rules("a\n# c\n!b\n\nc").size(), 3u);
}

TEST(IgnoreRules, WindowsLineEndingsGiveTheSameRules) {
  const IgnoreRules lf = parse_ignore_rules("build/\n!build/keep.txt\n*.log\n");
  const IgnoreRules crlf = parse_ignore_rules("build/\r\n!build/keep.txt\r\n*.log\r\n");
  ASSERT_EQ(lf.size(), crlf.size());
  for (const char* path : {"build/keep.txt", "build/x", "a.log", "build", "x"}) {
    EXPECT_EQ(is_ignored(lf, path), is_ignored(crlf, path)) << path;
  }
}

TEST(IgnoreRules, AByteOrderMarkStaysPartOfTheFirstLine) {
  // The mark makes the first line a rule (not a comment) that matches no ordinary path.
  const IgnoreRules rules = parse_ignore_rules(
      "\xEF\xBB\xBF# not a comment\n\xEF\xBB\xBF"
      "dist\n");
  EXPECT_EQ(rules.size(), 2u);
  EXPECT_FALSE(is_ignored(rules, "# not a comment"));
  EXPECT_FALSE(is_ignored(rules, "dist"));
  EXPECT_TRUE(is_ignored(rules,
                         "\xEF\xBB\xBF"
                         "dist"));
}

TEST(IgnoreRules, ARuleTheBudgetCannotHoldIsLeftOutAloneAndCounted) {
  const std::string huge(kIgnoreRulesBudget, '?');
  const IgnoreRules rules = parse_ignore_rules("dist\n" + huge + "\n!dist/keep\n");
  EXPECT_EQ(rules.size(), 2u);
  EXPECT_EQ(rules.left_out(), 1u);
  EXPECT_TRUE(is_ignored(rules, "dist/x"));
  EXPECT_FALSE(is_ignored(rules, "dist/keep"));
  EXPECT_EQ(left_out_rules_text(rules),
            "1 of the 3 rules in .quarnignore was left out: together the rules may hold at most "
            "512 KiB of patterns. The analysis used the other 2.");
}

TEST(IgnoreRules, ManyStarsOnALongPathGiveTheTrueAnswer) {
  // Each star may take any run of its folder: a backtracking search tries combinations without
  // end here, this one passes over the path once.
  const IgnoreRules rules = parse_ignore_rules("*a*a*a*a*a*a*a*a*b\n");
  std::string deep;
  for (int i = 0; i < 100; ++i) deep += std::string(60, 'a') + "bx/";
  EXPECT_FALSE(is_ignored(rules, deep + "main.c"));
  EXPECT_TRUE(is_ignored(rules, deep + "aaaaaaaab/main.c"));
  EXPECT_TRUE(is_ignored(rules, "aaaaaaaab/" + deep + "main.c"));
  EXPECT_TRUE(is_ignored(rules, deep + "xaxaxaxaxaxaxaxab"));
  EXPECT_FALSE(is_ignored(rules, deep + "xaxaxaxaxaxaxaxb"));  // one 'a' short
}

// Runs side by side ("**" twice, a million stars) are one run: the rule costs the budget a few
// states, and a path a few words of live states per character, however long the run. Before,
// each star was a state, and every character of every path passed the run one star a round over
// all its words: on express over 2 s a path.
TEST(IgnoreRules, ALongRunOfStarsCostsWhatOneStarCosts) {
  const std::string path = "src/lib/router/index.x";
  const std::vector<std::string> runs = {
      std::string(4096, '*'),
      std::string(1'048'000, '*'),
      std::string(1'048'001, '*'),
      "**/**/**/*" + std::string(4096, '*') + "**/**",
  };
  for (const std::string& run : runs) {
    SCOPED_TRACE(run.size());
    // With the run, a rule of nearly the whole budget still fits.
    const IgnoreRules rules =
        parse_ignore_rules(run + "x\n" + std::string(kIgnoreRulesBudget - 16, '?') + "\n");
    EXPECT_EQ(rules.size(), 2u);
    EXPECT_EQ(rules.left_out(), 0u);
    GlobScratch scratch;
    EXPECT_TRUE(rules.ignores(path, scratch));
    EXPECT_FALSE(rules.ignores("src/lib/router/index.js", scratch));
    EXPECT_LE(scratch.words_visited, 2 * 16 * (path.size() + 1));
  }
}

// Rules that begin with a run and a character start where that character stands, rather than
// keeping the run alive along every path: the work a path costs grows with the rules that can
// still match it, not with their number (10,000 runs alive would be 156 words a character).
TEST(IgnoreRules, RulesThatBeginWithARunCostWhatThePathWakes) {
  // Each rule's character after the run is its own (CJK ideographs from U+4E00 on).
  const auto word = [](int i) {
    std::string w;
    append_utf8(w, static_cast<char32_t>(0x4E00 + i));
    return w;
  };
  std::string text;
  for (int i = 0; i < 10000; ++i) {
    text += "**" + word(i) + ".min.js\n*" + word(i) + ".map\n**/" + word(i) + "/cache\n";
  }
  const IgnoreRules rules = parse_ignore_rules(text);
  EXPECT_EQ(rules.left_out(), 0u);
  GlobScratch scratch;
  EXPECT_TRUE(rules.ignores("web/" + word(7) + ".min.js", scratch));
  EXPECT_TRUE(rules.ignores("web/app" + word(9999) + ".map", scratch));
  EXPECT_TRUE(rules.ignores("a/" + word(5) + "/cache/x", scratch));
  EXPECT_FALSE(rules.ignores("web/" + word(7) + ".min.jsx", scratch));
  for (const std::string& path :
       {std::string("web/static/vendor/bundle/app.5.map"), "web/app" + word(9999) + ".map"}) {
    SCOPED_TRACE(path);
    scratch.words_visited = 0;
    rules.ignores(path, scratch);
    EXPECT_LE(scratch.words_visited, 8 * (path.size() + 1));
  }
}

// Rules that a common letter wakes ("e**1**": any path with an 'e' and later a '1') keep every
// one of their runs alive along the rest of a path once an 'e' has passed, whatever follows:
// twenty thousand of them are thousands of words a character. The paths of a repository share
// their folders and most of their characters wake nothing new: once some paths have been judged,
// the next ones, made of the same folders and names in other combinations, cost at most a tenth
// of the words the runs alive lie in, and the same paths again nothing.
TEST(IgnoreRules, RunsThatACommonLetterWakesCostLittleOnPathsThatShareFolders) {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "e**" + std::to_string(i) + "**\n";
  const IgnoreRules rules = parse_ignore_rules(text);
  ASSERT_EQ(rules.left_out(), 0u);
  std::vector<std::string> paths[2];
  for (const char* folder : {"examples", "lib", "test", "benchmarks"}) {
    for (const char* sub : {"auth", "content-negotiation", "cookies", "error-pages", "mvc"}) {
      for (const char* file : {"index.js", "package.json", "views/user.ejs", "README.md"}) {
        std::vector<std::string>& half = paths[(paths[0].size() + paths[1].size()) % 2];
        half.push_back(std::string(folder) + "/" + sub + "/" + file);
      }
    }
  }
  GlobScratch scratch;
  for (const std::string& path : paths[0]) EXPECT_FALSE(rules.ignores(path, scratch)) << path;
  scratch.words_visited = 0;
  std::size_t characters = 0;
  for (const std::string& path : paths[1]) {
    EXPECT_FALSE(rules.ignores(path, scratch)) << path;  // no digit after an 'e'
    characters += path.size() + 1;
  }
  // Every character past an 'e' would visit the 2,500 words the runs alive lie in.
  EXPECT_LE(scratch.words_visited, 256 * characters);
  scratch.words_visited = 0;
  for (const std::string& path : paths[1]) rules.ignores(path, scratch);
  EXPECT_EQ(scratch.words_visited, 0u);
  EXPECT_TRUE(rules.ignores("examples/v19999/index.js", scratch));
  EXPECT_TRUE(rules.ignores("lib/e/0", scratch));
  EXPECT_FALSE(rules.ignores("lib/0/e", scratch));
}

// Spellings of one rule ("a**b", "a****b"; "a/**b", "a/**/**b": the runs are one run) are one rule:
// the last line of any spelling decides, and the budget counts the rule once.
TEST(IgnoreRules, SpellingsOfOneRuleAreOneRule) {
  struct Case {
    std::vector<std::string> spellings;
    std::string matched;
    std::string unmatched;
  };
  const std::vector<Case> cases = {
      {{"a**b", "a****b", "a******b"}, "x/a/y/b", "x/b/a"},
      {{"a/**b", "a/****b", "a/**/**b", "/a/**/**/**b"}, "a/x/y/b", "x/a/b"},
      {{"**/x.log", "**/**/x.log", "**/**/**/x.log"}, "p/q/x.log", "p/xx.log"},
      {{"*.log", "  *.log", "*.log\t", "*.log\r"}, "p/q.log", "p.logs"},
      {{"d/*", "/d/*", "//d/*"}, "d/e/f", "x/d/e"},
      {{"\xC3\xA9**t", "\xC3\xA9****t", "\xC3\xA9******t"}, "\xC3\xA9/x/t", "t\xC3\xA9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spellings.front());
    // Enough lines that the budget could not hold them as rules of their own.
    const std::size_t lines = kIgnoreRulesBudget / 4;
    std::string text;
    for (std::size_t i = 0; i < lines; ++i) {
      text += (i % 2 ? "!" : "") + c.spellings[i % c.spellings.size()] + "\n";
    }
    for (const bool negated_last : {false, true}) {
      const IgnoreRules rules =
          parse_ignore_rules(text + (negated_last ? "!" : "") + c.spellings.back() + "\n");
      EXPECT_EQ(rules.size(), lines + 1);
      EXPECT_EQ(rules.left_out(), 0u);
      GlobScratch scratch;
      EXPECT_EQ(rules.ignores(c.matched, scratch), !negated_last);
      EXPECT_FALSE(rules.ignores(c.unmatched, scratch));
    }
  }
}

// Their number does not matter: thousands of rules all count, in the order of their lines.
TEST(IgnoreRules, EveryRuleCountsWhateverTheirNumber) {
  std::string text;
  for (int i = 0; i < 1100; ++i) {
    if (i == 1001) text += "!test/keep.c\n";
    text += "gen" + std::to_string(i) + "/*.c\n";
  }
  text += "test/\nexamples/\n";
  const IgnoreRules rules = parse_ignore_rules(text);
  EXPECT_EQ(rules.size(), 1103u);
  EXPECT_EQ(rules.left_out(), 0u);
  EXPECT_EQ(left_out_rules_text(rules), std::nullopt);
  EXPECT_TRUE(is_ignored(rules, "gen0/a.c"));
  EXPECT_TRUE(is_ignored(rules, "gen1099/a.c"));
  EXPECT_FALSE(is_ignored(rules, "gen1100/a.c"));
  EXPECT_TRUE(is_ignored(rules, "test/a.c"));
  EXPECT_TRUE(is_ignored(rules, "examples/b/c.js"));
  // The exception comes before "test/", whose match then decides.
  EXPECT_TRUE(is_ignored(rules, "test/keep.c"));
  EXPECT_FALSE(is_ignored(parse_ignore_rules(text + "!test/keep.c\n"), "test/keep.c"));
}

// Rules beyond what the rules may hold in all are left out, in the order of their lines: a
// file of thousands of large rules costs what the budget allows, not what the file holds.
TEST(IgnoreRules, RulesBeyondTheBudgetAreLeftOutAndCounted) {
  // Rules of 1,003 characters: each takes as many states, and three more.
  const std::string filler(1000, 'x');
  std::string text;
  for (int i = 0; i < 1000; ++i) {
    const std::string number = std::to_string(1000 + i).substr(1);
    text += filler + number + "\n";
  }
  text += "small.c\n";
  const IgnoreRules rules = parse_ignore_rules(text);
  const std::size_t fit = kIgnoreRulesBudget / 1006;
  EXPECT_EQ(rules.size(), fit + 1);
  EXPECT_EQ(rules.left_out(), 1000 - fit);
  EXPECT_TRUE(is_ignored(rules, filler + "000"));
  EXPECT_FALSE(is_ignored(rules, filler + "999"));
  // A small rule after the large ones still fits.
  EXPECT_TRUE(is_ignored(rules, "src/small.c"));
}

// A pattern given again leaves its earlier rule nothing to decide: it is matched, and counted
// against the budget, once.
TEST(IgnoreRules, ARepeatedPatternCostsTheBudgetOnce) {
  std::string text;
  for (int i = 0; i < 70000; ++i) text += i % 2 ? "*.log\n" : "!*.log\n";
  const IgnoreRules rules = parse_ignore_rules(text);
  EXPECT_EQ(rules.size(), 70000u);
  EXPECT_EQ(rules.left_out(), 0u);
  EXPECT_TRUE(is_ignored(rules, "a/b.log"));
  EXPECT_FALSE(is_ignored(parse_ignore_rules(text + "!*.log\n"), "a/b.log"));
}

class IgnoreFile : public ::testing::Test {
 protected:
  void write(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  std::filesystem::path file() const { return dir_ / ".quarnignore"; }

  quarn::test::TempFolder temp_{"quarn-ignore"};
  std::filesystem::path dir_ = temp_.path();
};

TEST_F(IgnoreFile, IsReadFromTheWorkTreeRoot) {
  write(file(), "dist\n!dist/keep\n");
  const IgnoreRules rules = load_ignore_rules(dir_);
  EXPECT_EQ(rules.size(), 2u);
  EXPECT_TRUE(is_ignored(rules, "dist/x"));
  EXPECT_FALSE(is_ignored(rules, "dist/keep"));
}

TEST_F(IgnoreFile, ALinkToARegularFileIsFollowed) {
  write(dir_ / "rules.txt", "dist\n");
  std::filesystem::create_symlink(dir_ / "rules.txt", file());
  EXPECT_EQ(load_ignore_rules(dir_).size(), 1u);
}

TEST_F(IgnoreFile, AnythingButAReadableUtf8RegularFileGivesNoRules) {
  EXPECT_TRUE(load_ignore_rules(std::nullopt).empty());
  EXPECT_TRUE(load_ignore_rules(dir_).empty());  // no file
  EXPECT_TRUE(load_ignore_rules(dir_ / "missing-folder").empty());

  // Valid lines do not survive an invalid one anywhere in the file.
  write(file(), "dist\n\xE9t\xE9\nbuild\n");
  EXPECT_TRUE(load_ignore_rules(dir_).empty());
  std::filesystem::remove(file());

  std::filesystem::create_directory(file());
  EXPECT_TRUE(load_ignore_rules(dir_).empty());
  std::filesystem::remove(file());

  std::filesystem::create_symlink(dir_ / "nowhere", file());
  EXPECT_TRUE(load_ignore_rules(dir_).empty());
  std::filesystem::remove(file());

  // A FIFO nobody writes to must neither block the analysis nor count as a file.
  ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
  EXPECT_TRUE(load_ignore_rules(dir_).empty());
}

// A file beyond what the analysis reads gives no rules, and says so.
TEST_F(IgnoreFile, ATooLargeFileIsNotReadAndSaysSo) {
  write(file(), "dist\n");
  std::filesystem::resize_file(file(), kMaxIgnoreFileBytes + 1);  // sparse: costs no disk
  const IgnoreRules rules = load_ignore_rules(dir_);
  EXPECT_TRUE(rules.empty());
  EXPECT_FALSE(is_ignored(rules, "dist/x"));
  EXPECT_EQ(left_out_rules_text(rules),
            ".quarnignore was not read: it is larger than the 16 MiB the analysis reads, so none "
            "of its rules were used.");
}

}  // namespace
}  // namespace quarn::analyzer
