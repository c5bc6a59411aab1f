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
  EXPECT_TRUE(must(R"(^\w+$)").is_match("gr\xC3\xBC\xC3\x9F" "e"));
  EXPECT_TRUE(must(R"(\s)").is_match("a\xE3\x80\x80" "b"));  // ideographic space
  EXPECT_TRUE(must(R"(\bfoo\b)").is_match("\xC3\xA9 foo"));
  EXPECT_FALSE(must(R"(\bfoo\b)").is_match("\xC3\xA9" "foo"));
  // '$' only at the very end, not before a final line feed; '.' never matches a line feed.
  EXPECT_FALSE(must("abc$").is_match("abc\n"));
  EXPECT_FALSE(must("a.c").is_match("a\nc"));
  EXPECT_TRUE(must("a.c").is_match("a\rc"));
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
  EXPECT_FALSE(r.find(s, 3));
  // Without the subject check the answers are the same for valid text.
  auto unchecked = r.find_in_valid_utf8("fn \xC3\xA9t\xC3\xA9 x");
  ASSERT_TRUE(unchecked);
  EXPECT_EQ(unchecked->text("fn \xC3\xA9t\xC3\xA9 x", 1), "\xC3\xA9t\xC3\xA9");
  EXPECT_FALSE(r.find_in_valid_utf8(s, 3));
}

TEST(Regex, CompileErrorIsAValue) {
  auto r = Regex::compile("(unclosed");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("offset"), std::string::npos);
}

TEST(Regex, MatchLimitCountsAsNoMatch) {
  // The first alternative backtracks exponentially and hits the match limit before the
  // second one (which would match) is tried: the error is taken as no match, not a failure.
  Regex r = must(R"(^(?:(a+)+c|a+)$)");
  EXPECT_TRUE(r.is_match("aaaa"));
  EXPECT_FALSE(r.is_match(std::string(40, 'a')));
  EXPECT_FALSE(r.is_match("caf\xE9"));  // invalid UTF-8 subject: no match either
}

TEST(Regex, SharedBetweenThreads) {
  Regex r = must(R"((\d+)-(\d+))");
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
