// The sentence of an analysis whose options leave no commit: it names the newest commit's date
// where the commit was made, whatever time its committer line holds.
#include "analyzer/empty_window.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "git/git_fixture.h"

namespace quarn::analyzer {
namespace {

using quarn::test::CommitSpec;
using quarn::test::GitFixture;
using quarn::test::GitSignature;

std::string sentence_for(int64_t time, int offset_minutes) {
  GitFixture repo;
  repo.write("a.c", "int a;\n");
  const GitSignature at{"Ada", "ada@example.org", time, offset_minutes};
  repo.commit(CommitSpec{"first", at, at});
  report::AnalysisOptions options;
  options.since_days = 30;
  return empty_window_text(repo.repo(), options);
}

TEST(EmptyWindow, NamesTheNewestCommitsDateWhereItWasMade) {
  EXPECT_EQ(sentence_for(1'700'000'000, 0),
            "No commits in the last 30 days; the newest is from 2023-11-14.");
  // 22:13 UTC is the next day at +0200.
  EXPECT_EQ(sentence_for(1'700'000'000, 120),
            "No commits in the last 30 days; the newest is from 2023-11-15.");
}

// A time at the edge of what the line can hold, shifted by its zone, passes no bound: the date
// is left out where no calendar holds it.
TEST(EmptyWindow, ATimeAtTheEdgeOfItsRangeIsNoFault) {
  EXPECT_EQ(sentence_for(std::numeric_limits<int64_t>::min(), -14 * 60),
            "No commits in the last 30 days.");
}

}  // namespace
}  // namespace quarn::analyzer
