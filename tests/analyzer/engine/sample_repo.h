#pragma once
// A small project history with everything the engine looks at: several authors, bug fixes,
// long-lived and short branches merged back (some with conflicts, one criss-cross), renames,
// deletions, tests, docs, config, generated files and ignore rules.
#include <cstdint>

#include "git/git_fixture.h"

namespace quarn::analyzer::test {

// Commit times lie between kSampleStart and sample_end(); all distinct.
inline constexpr int64_t kSampleStart = 1'600'000'000;
int64_t build_sample_repo(quarn::test::GitFixture& repo);  // returns the newest commit time

}  // namespace quarn::analyzer::test
