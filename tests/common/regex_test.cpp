#include "common/regex.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace quarn {
namespace {

Regex must(std::string_view p) {
  auto r = Regex::compile(p);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
  return std::move(r).value();
}

TEST(Regex, UnicodeAwareClassesAndAnchors) {
  EXPECT_TRUE(must(R"(^\w+$)")
                  .is_match("gr\xC3\xBC\xC3\x9F"
                            "e_\xD9\xA3"));  // Arabic-Indic 3
  EXPECT_FALSE(must(R"(^\w+$)")
                   .is_match("a\xE2\x80\x94"
                             "b"));  // em dash
  // NBSP, ideographic space, VT, NEL and U+180E are spaces, as in Perl-style Unicode mode;
  // U+200B (zero width space) is not.
  for (std::string_view space : {"\xC2\xA0", "\xE3\x80\x80", "\x0B", "\xC2\x85", "\xE1\xA0\x8E"}) {
    const std::string subject = "a" + std::string(space) + "b";
    EXPECT_TRUE(must(R"(^a\sb$)").is_match(subject)) << subject;
    EXPECT_FALSE(must(R"(^a\S+$)").is_match(subject)) << subject;
    EXPECT_TRUE(must(R"(^a[^\s]*\s)").is_match(subject)) << subject;
  }
  EXPECT_FALSE(
      must(R"(\s)").is_match("a\xE2\x80\x8B"
                             "b"));
  // '$' only at the very end, not before a final line feed; '.' never matches a line feed,
  // a negated class does.
  EXPECT_FALSE(must("abc$").is_match("abc\n"));
  EXPECT_FALSE(must("a.c").is_match("a\nc"));
  EXPECT_TRUE(must("a.c").is_match("a\rc"));
  EXPECT_TRUE(must("^a[^/]c$").is_match("a\nc"));
  EXPECT_FALSE(must("A").is_match("a"));
}

TEST(Regex, ReportsWhichGroupsTookPart) {
  Regex r = must(R"((?:fn\s+(\w+))|(?:class\s+(\w+)))");
  std::string s = "  class Widget {";
  auto m = r.find(s);
  ASSERT_TRUE(m);
  EXPECT_FALSE(m->groups[1].matched);
  EXPECT_TRUE(m->groups[2].matched);
  EXPECT_EQ(m->text(s, 2), "Widget");
  EXPECT_EQ(m->groups[0].begin, 2u);
  EXPECT_EQ(r.capture_count(), 2u);
  // Leftmost-first: the earlier alternative wins over a longer later one.
  auto first = must("^(a)|^(ab)").find("ab");
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->groups[1].matched);
  EXPECT_FALSE(first->groups[2].matched);
  // An empty group that took part is told apart from one that did not, even in empty text.
  auto empty = must("^(x?)|(y)").find(std::string_view{});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->groups[1].matched);
  EXPECT_FALSE(empty->groups[2].matched);
  // Without the subject check the answers are the same for valid text.
  auto unchecked = r.find_in_valid_utf8("fn \xC3\xA9t\xC3\xA9 x");
  ASSERT_TRUE(unchecked);
  EXPECT_EQ(unchecked->text("fn \xC3\xA9t\xC3\xA9 x", 1), "\xC3\xA9t\xC3\xA9");
  // A subject that is not UTF-8 never matches.
  EXPECT_FALSE(must("caf").is_match("caf\xE9"));
  EXPECT_FALSE(must("caf").find("caf\xE9"));
}

TEST(Regex, CompileErrorIsAValue) {
  for (std::string_view bad : {"(unclosed", R"(\bfoo)", R"(\d+)", R"(\W)", R"([\S])", "a\\"}) {
    auto r = Regex::compile(bad);
    EXPECT_FALSE(r.ok()) << bad;
  }
}

TEST(Regex, PerlClassesWrittenOutForTheEngine) {
  struct Case {
    std::string_view perl, re2;
  };
  const Case cases[] = {
      {R"(\w)", R"([\p{L}\p{N}_])"},
      {R"([\w$])", R"([\p{L}\p{N}_$])"},
      {R"([^\w])", R"([^\p{L}\p{N}_])"},
      {R"(\S)", R"([^\t\n\x0B\f\r\p{Z}\x{85}\x{180E}])"},
      {R"([\w:\s])", R"([\p{L}\p{N}_:\t\n\x0B\f\r\p{Z}\x{85}\x{180E}])"},
      // Escaped characters stay escaped, and "\\w" is a backslash and a w.
      {R"(\\w\[\w\]\#\&\-\~)", R"(\\w\[[\p{L}\p{N}_]\]\#\&\-\~)"},
      // A ']' first in a class is a member: the class goes on.
      {R"([]\w]\w)", R"([]\p{L}\p{N}_][\p{L}\p{N}_])"},
      {R"([^]\s])", R"([^]\t\n\x0B\f\r\p{Z}\x{85}\x{180E}])"},
  };
  for (const Case& c : cases) {
    auto out = to_re2_syntax(c.perl);
    ASSERT_TRUE(out.ok()) << c.perl;
    EXPECT_EQ(*out, c.re2) << c.perl;
  }
}

TEST(Regex, PatternsThatBacktrackInPerlGiveTheTrueAnswer) {
  // A backtracking engine gives up on these; here each search is one pass over the subject.
  EXPECT_TRUE(must(R"(^(?:(a+)+c|a+)$)").is_match(std::string(5000, 'a')));
  const std::string blanks = "static" + std::string(100000, ' ') + "x";
  EXPECT_FALSE(must(R"(^(?:[A-Za-z_][\w:*&<>,\s]*\s+)?\**([A-Za-z_]\w*)\s*\()").is_match(blanks));
  auto m = must(R"(^(?:[A-Za-z_][\w:*&<>,\s]*\s+)?\**([A-Za-z_]\w*)\s*\()").find(blanks + "(");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->text(blanks + "(", 1), "x");
}

TEST(Regex, SharedBetweenThreads) {
  Regex r = must(R"(([0-9]+)-([0-9]+))");
  std::vector<std::thread> threads;
  std::vector<int> ok(8, 0);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) {
        std::string s = "x" + std::to_string(i) + "-" + std::to_string(t);
        auto m = r.find(s);
        if (m && m->text(s, 2) == std::to_string(t)) ++ok[t];
      }
    });
  for (auto& th : threads) th.join();
  for (int v : ok) EXPECT_EQ(v, 500);
}

}  // namespace
}  // namespace quarn
