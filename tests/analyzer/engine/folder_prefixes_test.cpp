/*
 * Checks which members of a FolderPrefixes set are reported for a path: those equal to the text
 * before one of its slashes, shortest first. One test spells out small cases; the other takes a
 * very deep chain, then random paths checked against a plain comparison.
 */
#include "analyzer/collect/folder_prefixes.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace quarn::analyzer {
namespace {

// Keeps the callback's order, so comparisons check order too. The results are views, so the texts
// behind them must outlive the returned vector.
std::vector<std::string_view> found_in(const FolderPrefixes& set, std::string_view path) {
  std::vector<std::string_view> out;
  set.for_each_in(path, [&out](std::string_view prefix) { out.push_back(prefix); });
  return out;
}

TEST(FolderPrefixes, FindsEachFolderPrefixThatIsOneOfThePaths) {
  const std::vector<std::string_view> paths = {"a", "a/b", "a/b/c", "a/bc", "x/y", "z/"};
  const FolderPrefixes set(paths);
  using V = std::vector<std::string_view>;
  EXPECT_EQ(found_in(set, "a/b/c/d"), (V{"a", "a/b", "a/b/c"}));
  // "a/b" is left out because the name goes on to "bc" before the next slash.
  EXPECT_EQ(found_in(set, "a/bc/d"), (V{"a", "a/bc"}));
  EXPECT_EQ(found_in(set, "a/b"), (V{"a"}));  // a path is no prefix of itself
  EXPECT_EQ(found_in(set, "x/y/z"), (V{"x/y"}));
  EXPECT_EQ(found_in(set, "ab/c"), V{});
  // The slashes at 1 and 2 give "z" and "z/", and only the second is in the set.
  EXPECT_EQ(found_in(set, "z//q"), (V{"z/"}));
}

// As deep as the engine meets paths: every thousandth folder of a chain 20,000 deep, and the
// same answers as comparing prefix by prefix on random paths.
TEST(FolderPrefixes, AgreeWithComparingEveryPrefix) {
  std::string chain;
  std::vector<std::string> kept;
  for (int i = 1; i <= 20000; ++i) {
    chain += (i == 1 ? "" : "/") + std::string("d");
    if (i % 1000 == 0) kept.push_back(chain);
  }
  // Taken once `kept` is complete, as the views point into its strings.
  std::vector<std::string_view> views(kept.begin(), kept.end());
  const FolderPrefixes deep(views);
  // The added name makes the full chain a folder too, so all 20 kept paths are expected.
  const std::string file = chain + "/f.c";
  const std::vector<std::string_view> found = found_in(deep, file);
  EXPECT_EQ(found, views);

  // A fixed seed repeats the same paths on every run.
  std::mt19937 random(7);
  // Pieces join into equal texts in several ways and put slashes first, last or doubled.
  const char* parts[] = {"a", "b", "ab", "/"};
  const auto pick = [&](int most) {
    std::string s;
    for (int n = 1 + static_cast<int>(random() % most); n > 0; --n) s += parts[random() % 4];
    return s;
  };
  for (int round = 0; round < 200; ++round) {
    std::vector<std::string> texts;
    for (int i = 0; i < 8; ++i) texts.push_back(pick(6));
    std::vector<std::string_view> set_paths(texts.begin(), texts.end());
    const FolderPrefixes set(set_paths);
    const std::string path = pick(10);
    std::vector<std::string_view> expected;
    for (std::size_t slash = path.find('/'); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
      for (const std::string_view p : set_paths) {
        if (p == std::string_view(path).substr(0, slash)) {
          expected.push_back(p);
          // The random set may hold duplicates; a prefix is expected once.
          break;
        }
      }
    }
    EXPECT_EQ(found_in(set, path), expected) << path;
  }
}

}  // namespace
}  // namespace quarn::analyzer
