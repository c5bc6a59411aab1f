#pragma once
// Every commit reachable from one commit, read with the engine's own object reader: its tree
// and its parents, in no particular order.
#include <git2.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "analyzer/collect/objects.h"

namespace quarn::analyzer {

struct ScannedCommit {
  static constexpr uint32_t kNoParent = ~uint32_t{0};
  git_oid id{};
  git_oid tree{};
  int64_t time = 0;      // the committer's, 0 when unreadable: only for an order close to history
  uint32_t parents = 0;  // as many as the commit names
  uint32_t first_parent = kNoParent;  // position of the first parent in the scan
};

// Each commit reachable from `start` once, read on `threads` threads (the calling one among
// them) from `store` alone. False when one cannot be read that way or is malformed; the caller
// then leaves the history to the library, whose answer stands.
bool scan_commits(const std::shared_ptr<ObjectStore>& store, git_repository* repo,
                  const git_oid& start, unsigned threads, std::vector<ScannedCommit>& out);

}  // namespace quarn::analyzer
