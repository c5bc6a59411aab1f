// The test of changes lying apart answers "clean" in place of the library's file merge: every
// time it says so, the library's merge must be clean too. Crafted merges aim at the steps of
// its reasoning; generated ones from a few repeated lines let the library's diff slide its
// changes as far as it can.
#include "analyzer/collect/apart_changes.h"

#include <git2.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "analyzer/git_ptr.h"

namespace quarn::analyzer {
namespace {

// Whether the library's file merge, with its default options, is clean.
bool library_clean(const std::string& base, const std::string& ours, const std::string& theirs) {
  git_merge_file_input in[3] = {GIT_MERGE_FILE_INPUT_INIT, GIT_MERGE_FILE_INPUT_INIT,
                                GIT_MERGE_FILE_INPUT_INIT};
  const std::string* texts[3] = {&base, &ours, &theirs};
  for (int i = 0; i < 3; ++i) {
    in[i].ptr = texts[i]->data();
    in[i].size = texts[i]->size();
  }
  git_merge_file_result result{};
  EXPECT_EQ(git_merge_file(&result, &in[0], &in[1], &in[2], nullptr), 0);
  const bool clean = result.automergeable != 0;
  git_merge_file_result_free(&result);
  return clean;
}

std::string numbered(int from, int to) {
  std::string text;
  for (int i = from; i <= to; ++i) text += "line " + std::to_string(i) + "\n";
  return text;
}

TEST(ApartChanges, CraftedMerges) {
  GitLibrary library;
  const std::string ten = numbered(1, 10);
  std::string big(9000, 'x');
  big += "\n";
  std::string zero_late = big + "one\ntwo\nthree\nfour\nfive\n";
  zero_late[8500] = '\0';  // past the bytes the library looks at for a zero
  std::string zero_early = "one\ntwo\nthree\nfour\nfive\n";
  zero_early[1] = '\0';
  struct Case {
    const char* name;
    std::string base, ours, theirs;
    bool apart;  // what changes_lie_apart answers
    bool clean;  // what the library answers
  };
  const Case cases[] = {
      {"ours is the base", ten, ten, "changed\n", true, true},
      {"both are the base", ten, ten, ten, true, true},
      {"far apart", ten, numbered(1, 1) + "two\n" + numbered(3, 10),
       numbered(1, 7) + "eight\n" + numbered(9, 10), true, true},
      {"neighbouring lines", ten, numbered(1, 2) + "three\n" + numbered(4, 10),
       numbered(1, 3) + "four\n" + numbered(5, 10), false, false},
      {"one line between", ten, numbered(1, 2) + "three\n" + numbered(4, 10),
       numbered(1, 4) + "five\n" + numbered(6, 10), true, true},
      {"theirs first", ten, numbered(1, 8) + "nine\n" + numbered(10, 10),
       std::string("one\n") + numbered(2, 10), true, true},
      {"insertion where the other's change starts", ten, numbered(1, 3) + "new\n" + numbered(4, 10),
       numbered(1, 3) + "four\n" + numbered(5, 10), false, false},
      {"insertion where the other's change ends", ten, numbered(1, 3) + "four\n" + numbered(5, 10),
       numbered(1, 4) + "new\n" + numbered(5, 10), false, false},
      {"insertion one line before the other's change", ten,
       numbered(1, 2) + "new\n" + numbered(3, 10), numbered(1, 3) + "four\n" + numbered(5, 10),
       true, true},
      {"deletion and insertion a line apart", ten, numbered(1, 2) + numbered(4, 10),
       numbered(1, 4) + "new\n" + numbered(5, 10), true, true},
      // Ours replaces Q and deletes "A B"; the library slides that deletion down over the
      // equal line after it ("B A"), onto the line right before theirs: touching, a conflict.
      {"a deletion slides onto the other's change", "Q\nM\nA\nB\nA\nC\n", "R\nM\nA\nC\n",
       "Q\nM\nA\nB\nA\nD\n", false, false},
      // The same with one more line between, which the deletion cannot cross: apart.
      {"a deletion stopped by an unequal line", "Q\nM\nA\nB\nA\nC\nE\n", "R\nM\nA\nC\nE\n",
       "Q\nM\nA\nB\nA\nC\nF\n", true, true},
      {"no final newline, far apart", "a\nb\nc\nd\ne", "A\nb\nc\nd\ne", "a\nb\nc\nd\nE", true,
       true},
      {"final newline added, first line changed", "a\nb\nc\nd\ne", "a\nb\nc\nd\ne\n",
       "A\nb\nc\nd\ne", true, true},
      {"final newline added, last line changed", "a\nb\nc\nd\ne", "a\nb\nc\nd\ne\n",
       "a\nb\nc\nd\nE", false, false},
      {"final newline removed, next to last line changed", "a\nb\nc\nd\ne\n", "a\nb\nc\nd\ne",
       "a\nb\nc\nD\ne\n", false, false},
      {"line breaks with carriage returns", "a\r\nb\r\nc\r\nd\r\ne\r\n", "a\nb\r\nc\r\nd\r\ne\r\n",
       "a\r\nb\r\nc\r\nd\r\ne\n", true, true},
      {"carriage return dropped next to the other's change", "a\r\nb\r\nc\r\n", "a\r\nb\nc\r\n",
       "a\r\nb\r\nC\r\n", false, false},
      {"empty base", "", "a\n", "b\n", false, false},
      {"ours emptied", "a\nb\nc\n", "", "a\nb\nC\n", false, false},
      {"both sides the same change", ten, numbered(1, 4) + "five\n" + numbered(6, 10),
       numbered(1, 4) + "five\n" + numbered(6, 10), false, true},
      {"a zero byte early: binary", zero_early, std::string("ONE") + zero_early.substr(3),
       zero_early.substr(0, zero_early.size() - 5) + "FIVE\n", false, false},
      {"a zero byte late: text", zero_late, std::string("X") + zero_late.substr(1),
       zero_late.substr(0, zero_late.size() - 5) + "FIVE\n", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(library_clean(c.base, c.ours, c.theirs), c.clean);
    EXPECT_EQ(changes_lie_apart(c.base, c.ours, c.theirs), c.apart);
    EXPECT_EQ(changes_lie_apart(c.base, c.theirs, c.ours), c.apart);
  }
}

// A text of up to `most` lines from a few values, so that equal lines sit next to changes.
std::string random_text(std::mt19937& rng, int most) {
  static const char* const kLines[] = {"a\n", "b\n", "c\n", "\n", "a\r\n"};
  std::string text;
  const int lines = std::uniform_int_distribution<int>(0, most)(rng);
  for (int i = 0; i < lines; ++i) text += kLines[rng() % 5];
  if (!text.empty() && rng() % 8 == 0) text.pop_back();  // no final newline
  return text;
}

// One side's version: the base with a run of its lines replaced by a few random ones.
std::string edited(std::mt19937& rng, const std::string& base) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < base.size();) {
    const size_t brk = base.find('\n', at);
    const size_t end = brk == std::string::npos ? base.size() : brk + 1;
    lines.push_back(base.substr(at, end - at));
    at = end;
  }
  const int from = std::uniform_int_distribution<int>(0, static_cast<int>(lines.size()))(rng);
  const int removed = std::uniform_int_distribution<int>(
      0, std::min(2, static_cast<int>(lines.size()) - from))(rng);
  std::string text;
  for (int i = 0; i < from; ++i) text += lines[i];
  text += random_text(rng, 2);
  if (!text.empty() && text.back() != '\n') text += '\n';
  for (int i = from + removed; i < static_cast<int>(lines.size()); ++i) text += lines[i];
  return text;
}

TEST(ApartChanges, NeverCleanWhereTheLibraryConflicts) {
  GitLibrary library;
  std::mt19937 rng(29);
  int apart = 0;
  int clean = 0;
  for (int round = 0; round < 4000; ++round) {
    const std::string base = random_text(rng, 14);
    std::string ours = edited(rng, base);
    if (rng() % 2) ours = edited(rng, ours);
    std::string theirs = edited(rng, base);
    if (rng() % 2) theirs = edited(rng, theirs);
    const bool library_says = library_clean(base, ours, theirs);
    clean += library_says;
    if (changes_lie_apart(base, ours, theirs)) {
      ++apart;
      ASSERT_TRUE(library_says) << "base:\n"
                                << base << "\nours:\n"
                                << ours << "\ntheirs:\n"
                                << theirs;
    }
  }
  // The test must decide a good share of the clean merges, or it saves nothing.
  EXPECT_GT(apart, clean / 4);
}

}  // namespace
}  // namespace quarn::analyzer
