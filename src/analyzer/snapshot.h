#pragma once
// Measurement of the files at HEAD that the walked history changed: lines, nesting, decision
// points, the worst function and whether a file carries its own tests.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "analyzer/collect/objects.h"
#include "analyzer/history.h"
#include "analyzer/ignore_rules.h"
#include "analyzer/source_measure.h"
#include "common/result.h"
#include "report/analysis_records.h"

struct git_repository;

namespace quarn::analyzer {

// One entry per measured file, keyed by its index in History::paths. A binary or unreadable
// file still has an entry (the zero FileMeasure): it is present at HEAD.
using SnapshotMap = std::unordered_map<PathIndex, FileMeasure>;

// The object cache measuring HEAD needs: blobs are read once each, their delta bases shared.
inline constexpr size_t kSnapshotCacheBytes = size_t{16} << 20;

// Measures every blob of HEAD's tree whose path the History holds and no path rule or ignore
// rule excludes. Blob reads and measurement run on up to `threads` threads (0: one per core),
// each with its own repository handle reading through the engine's object reader on `store`
// (opened here when null); the result does not depend on the count. The error is the
// library's message. A blob is judged binary from its first bytes, as the library judges it,
// and only text is read whole. A blob no object folder holds, or one holds damaged, gets the
// zero measure and, when `unreadable` is given, is noted there.
Result<SnapshotMap> measure_snapshot(git_repository* repo, const History& history,
                                     const IgnoreRules& rules, unsigned threads = 0,
                                     std::shared_ptr<ObjectStore> store = nullptr,
                                     UnreadableObjects* unreadable = nullptr);

// measure_snapshot begun before the History is known, on a thread of its own while the history
// is walked: HEAD's tree is read and every blob the path and ignore rules let through is
// measured. finish() then measures what is left on up to `threads` threads and keeps the files
// the History holds; the map equals measure_snapshot's. When HEAD cannot be read early,
// finish() runs measure_snapshot itself, which reports the error.
class EarlySnapshot {
 public:
  // `git_dir` as git_repository_path gives it.
  EarlySnapshot(const std::string& git_dir, std::shared_ptr<ObjectStore> store,
                const IgnoreRules& rules);
  ~EarlySnapshot();  // stops the early measurement and waits for it
  EarlySnapshot(const EarlySnapshot&) = delete;
  EarlySnapshot& operator=(const EarlySnapshot&) = delete;

  // Once only. `unreadable` as for measure_snapshot: only blobs of files the History holds count.
  Result<SnapshotMap> finish(git_repository* repo, const History& history, unsigned threads,
                             UnreadableObjects* unreadable = nullptr);

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::jthread thread_;
};

}  // namespace quarn::analyzer
