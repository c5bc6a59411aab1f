#pragma once
// Every commit reachable from one commit, read with the engine's own object reader: its tree
// and its parents, in no particular order.
#include <git2.h>

#include <cstdint>
#include <vector>

#include "analyzer/collect/objects.h"

namespace quarn::analyzer {

struct ScannedCommit {
  static constexpr uint32_t kNoParent = ~uint32_t{0};
  git_oid id{};
  git_oid tree{};
  uint32_t parents = 0;                // as many as the commit names
  uint32_t first_parent = kNoParent;   // position of the first parent in the scan
};

// Each commit reachable from `start` once. False when one cannot be read or is malformed; the
// caller then leaves the history to the library, whose error stands.
bool scan_commits(ObjectReader& reader, const git_oid& start, std::vector<ScannedCommit>& out);

}  // namespace quarn::analyzer
