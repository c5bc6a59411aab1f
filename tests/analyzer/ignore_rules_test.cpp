#include "analyzer/ignore_rules.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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

TEST(IgnoreRules, ARuleTheEngineCannotCompileIsDroppedAlone) {
  // Far beyond what one compiled expression may hold.
  const std::string huge(200000, '?');
  const IgnoreRules rules = parse_ignore_rules("dist\n" + huge + "\n!dist/keep\n");
  EXPECT_EQ(rules.size(), 2u);
  EXPECT_TRUE(is_ignored(rules, "dist/x"));
  EXPECT_FALSE(is_ignored(rules, "dist/keep"));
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

TEST(IgnoreRules, OnlyTheFirstThousandRulesCount) {
  std::string text;
  for (size_t i = 0; i + 1 < kMaxIgnoreRules; ++i) text += "gen" + std::to_string(i) + "/*.c\n";
  // Lines that give no rule are not counted; the last rule kept is "last.c".
  text += "# a comment\n\n!\nlast.c\n!last.c\nfar.c\n";
  const IgnoreRules rules = parse_ignore_rules(text);
  EXPECT_EQ(rules.size(), kMaxIgnoreRules);
  EXPECT_TRUE(is_ignored(rules, "gen0/a.c"));
  EXPECT_TRUE(is_ignored(rules, "gen998/a.c"));
  EXPECT_TRUE(is_ignored(rules, "last.c"));
  EXPECT_FALSE(is_ignored(rules, "far.c"));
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

}  // namespace
}  // namespace quarn::analyzer
