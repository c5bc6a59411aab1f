#pragma once
// The structure split of one file: its history replayed commit by commit onto the units of
// each version, then grouped into the units that change together.
#include <git2.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "analyzer/collect/objects.h"
#include "analyzer/split/grouping.h"
#include "common/result.h"
#include "report/structure_records.h"

namespace quarn::analyzer {

// The most recorded commits the structure split of the desktop program looks at.
inline constexpr uint64_t kSplitHistoryLimit = 5000;

// What one split did, for tests and benchmarks.
struct SplitStats {
  uint64_t commits_walked = 0;   // commits read by the walk
  uint64_t diffs = 0;            // commits with one parent whose entry at the path changed
  uint64_t versions_parsed = 0;  // versions of the file whose units were extracted
  // The engine's own reading of commits and trees failed somewhere, and the library walked
  // the history instead.
  bool library_walk = false;
  // How many folders deep the path lies that the library's patches are made under (0 when they
  // are made under none): its lookup of their attributes costs the square of that depth.
  uint64_t patch_path_depth = 0;
};

struct SplitSettings {
  // Threads scanning commits, rebuilding trees and reading versions of the file, the calling
  // one among them (when the library walks, the others read versions while it walks). 0: one
  // per core but one, at least two. Any number gives the same answers.
  unsigned threads = 0;
  SplitStats* stats = nullptr;  // filled when given
  // Leaves the walk to the library from the start: the reference that the engine's own reading
  // of commits and trees is checked against.
  bool library_only = false;
  // Notes the objects the split needs that no object folder holds (a partial or shallow
  // clone's), or that one holds damaged; the answer is then not the history's.
  UnreadableObjects* unreadable = nullptr;
};

// The file's history as the grouping reads it.
struct ReplayedHistory {
  HeadUnits head;
  std::vector<TouchedUnits> commits;  // the recorded commits, newest commit time first
};

// Replays the history reachable from HEAD, newest commit time first, onto the units of `path`
// (repository-relative, '/' separators, matched exactly: no glob) until `limit` commits are
// recorded. A commit is recorded when it has one parent and its change touched a unit; history
// under an earlier name of the file is not followed. Errors are libgit2's message texts.
Result<ReplayedHistory> replay_file_history(git_repository* repo, std::string_view path,
                                            uint64_t limit, const SplitSettings& settings = {});

// The replay, grouped: which units change together and whether the file should be split. The
// grouping does not depend on the order of the recorded commits, so the history is put in walk
// order only when the limit leaves some out.
Result<report::StructureReport> split_file(git_repository* repo, std::string_view path,
                                           uint64_t limit, const SplitSettings& settings = {});

}  // namespace quarn::analyzer
