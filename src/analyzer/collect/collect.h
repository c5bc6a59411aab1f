#pragma once
// The history walk: the commits reachable from HEAD, newest first, condensed into a History.
#include <git2.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/collect/objects.h"
#include "analyzer/history.h"
#include "analyzer/ignore_rules.h"
#include "analyzer/progress.h"
#include "common/clock.h"
#include "common/result.h"
#include "report/command_records.h"

namespace quarn::analyzer {

// The walk's object cache, shared by all its threads: the delta bases of the trees of recent
// commits. Beyond this size the hits it adds save less time than its memory costs (on a large
// history three times this size saves 1% of the time and adds 35 MiB).
inline constexpr size_t kWalkCacheBytes = size_t{8} << 20;

struct CollectSettings {
  const Clock* clock = &system_clock();            // the sinceDays window ends at its wall clock
  unsigned threads = 0;                            // workers for diffs and merges; 0: one per core
  std::chrono::nanoseconds* merge_time = nullptr;  // time spent re-merging, summed over workers
  // The reader's packs and object cache, to share with what reads the repository next; the walk
  // opens its own when null.
  std::shared_ptr<ObjectStore> store;
  // Counts the commits the walk has read so far, when given (benchmarks and tests watch it).
  std::atomic<uint64_t>* commits_read = nullptr;
  // When given, notes the first object the walk needs that no object folder holds, or that one
  // holds damaged, and the walk ends there (a partial clone's History would be wrong without it).
  UnreadableObjects* unreadable = nullptr;
  // The most folders deep a path lies in the trees the library's merges are given, when given:
  // its merge costs the square of that depth (tests bound it).
  std::atomic<size_t>* deepest_library_merge = nullptr;
  // Called on the merge-base search's thread before each batch of searches, with the search's
  // stop signal (tests hold the search there to see when it is told to stop).
  std::function<void(const std::atomic<bool>& stop)> before_merge_batch;
};

// Reads maxCommits, sinceDays and detectConflicts of the options. Sends a "commits" event after
// every 250th commit inside the window. The error is the library's message, or names the
// object the walk needed and could not read. The History does not depend on the number of threads.
Result<History> collect_history(git_repository* repo, const report::AnalysisOptions& options,
                                const IgnoreRules& rules, ProgressEmitter& emitter,
                                const CollectSettings& settings = {});

// Whether the commit-graph file of `store` will lead the walk of `options`: the engine reads the
// file, the library does not, and no sinceDays window limits the walk. The walk's workers then
// read the commits as well.
bool graph_leads_walk(const ObjectStore& store, const report::AnalysisOptions& options);

// Generated, vendored, binary or lock files, and whatever the ignore rules exclude; `scratch` is
// the calling thread's.
bool is_excluded_path(std::string_view path, const IgnoreRules& rules, GlobScratch& scratch);

// Whether the first line of a commit message holds one of the bug-fix words.
bool is_bugfix_message(std::string_view message);

// The key that identifies an author: the trimmed, lower-cased e-mail, else the trimmed name,
// else "unknown". Texts that are not valid UTF-8 count as absent.
std::string author_key(std::string_view email, std::string_view name);

// The paths on which re-merging the two parents of `merge` conflicts, sorted and unique; empty
// for a clean merge; absent when the merge cannot be redone (no merge base, a library failure).
std::optional<std::vector<std::string>> merge_conflict_paths(git_repository* repo,
                                                             const git_commit* merge);

}  // namespace quarn::analyzer
