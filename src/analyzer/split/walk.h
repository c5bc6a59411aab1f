#pragma once
// The walk side of replaying one file's history: the commits, newest commit time first, whose
// diff against their only parent changed the file, with the deltas of the file.
#include <git2.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "analyzer/collect/tree_diff.h"
#include "analyzer/split/split.h"
#include "analyzer/split/versions.h"
#include "common/result.h"

namespace quarn::analyzer {

// Maps keyed by object id, with the walk's id hash.
template <class T>
using OidMap = std::unordered_map<git_oid, T, OidHash, OidEqual>;

// Whether any tree entry can have this path.
bool is_addressable(std::string_view path);

// A commit with one parent whose diff changed the file, waiting for its versions to be read.
struct Candidate {
  std::vector<FileChange> changes;  // the deltas of the file with a new side, in diff order
  git_oid commit{};
};

class CandidateWalk {
 public:
  // `walk` is sorted and pushed; `options` are the diff options of the replay, limited to the
  // path. Both must outlive the walk, and so must `stats`, whose walk counts it keeps.
  CandidateWalk(git_repository* repo, std::string_view path, git_revwalk* walk,
                const git_diff_options& options, SplitStats& stats);
  ~CandidateWalk();
  CandidateWalk(const CandidateWalk&) = delete;
  CandidateWalk& operator=(const CandidateWalk&) = delete;

  // The next candidate; none at the end of the walk. Errors are libgit2's texts.
  Result<std::optional<Candidate>> next();

 private:
  class PathProbe;
  Result<std::optional<Candidate>> read_commit(const git_oid& id);

  git_repository* repo_;
  std::string path_;
  git_revwalk* walk_;
  const git_diff_options& options_;
  std::unique_ptr<PathProbe> probe_;
  SplitStats& stats_;
};

}  // namespace quarn::analyzer
