#include "analyzer/split/walk.h"

#include "analyzer/git_ptr.h"
#include "analyzer/split/tree_entries.h"

namespace quarn::analyzer {

bool is_addressable(std::string_view path) {
  return !path.empty() && path.find('\0') == std::string_view::npos;
}

// Finds the file's entry in commit trees, remembering the answer for every tree along the path:
// most commits leave the folders above the file untouched, so the walk rarely reads more than
// the root tree of a commit. Two trees with equal entries at the path have nothing to diff there.
class CandidateWalk::PathProbe {
 public:
  PathProbe(git_repository* repo, std::string_view path) : repo_(repo) {
    if (!is_addressable(path)) return;
    for (std::size_t begin = 0;;) {
      const std::size_t slash = path.find('/', begin);
      parts_.emplace_back(path.substr(begin, slash - begin));
      if (slash == std::string_view::npos) break;
      begin = slash + 1;
    }
    memo_.resize(parts_.size());
  }

  Result<PathEntry> in_tree(const git_oid& tree_id) {
    if (parts_.empty()) return PathEntry{};
    // Down the path one folder at a time (a path may be thousands of folders deep), to a tree
    // whose answer is known or to the entry; every tree met on the way then has that answer.
    std::vector<git_oid> met;
    git_oid id = tree_id;
    PathEntry entry;
    for (std::size_t depth = 0;; ++depth) {
      if (const auto found = memo_[depth].find(id); found != memo_[depth].end()) {
        entry = found->second;
        break;
      }
      met.push_back(id);
      git_tree* raw = nullptr;
      if (git_tree_lookup(&raw, repo_, &id) < 0) return err(git_error_text());
      const TreePtr tree(raw);
      const git_tree_entry* e = git_tree_entry_byname(tree.get(), parts_[depth].c_str());
      if (e == nullptr) break;
      if (depth + 1 == parts_.size()) {
        entry = PathEntry{true, *git_tree_entry_id(e), git_tree_entry_filemode_raw(e)};
        break;
      }
      if (git_tree_entry_type(e) != GIT_OBJECT_TREE) break;
      id = *git_tree_entry_id(e);
    }
    for (std::size_t depth = 0; depth < met.size(); ++depth)
      memo_[depth].emplace(met[depth], entry);
    return entry;
  }

 private:
  git_repository* repo_;
  std::vector<std::string> parts_;
  std::vector<OidMap<PathEntry>> memo_;  // per depth: tree id -> entry at the rest of the path
};

CandidateWalk::CandidateWalk(git_repository* repo, std::string_view path, git_revwalk* walk,
                             const git_diff_options& options, SplitStats& stats)
    : repo_(repo),
      path_(path),
      walk_(walk),
      options_(options),
      probe_(std::make_unique<PathProbe>(repo, path)),
      stats_(stats) {}

CandidateWalk::~CandidateWalk() = default;

Result<std::optional<Candidate>> CandidateWalk::next() {
  git_oid id;
  for (;;) {
    const int next = git_revwalk_next(&id, walk_);
    if (next == GIT_ITEROVER) return std::optional<Candidate>();
    if (next < 0) return err(git_error_text());
    ++stats_.commits_walked;
    auto candidate = read_commit(id);
    if (!candidate) return err(std::move(candidate).error());
    if (*candidate) return std::move(candidate).value();
  }
}

Result<std::optional<Candidate>> CandidateWalk::read_commit(const git_oid& id) {
  const std::optional<Candidate> none;
  git_commit* raw_commit = nullptr;
  if (git_commit_lookup(&raw_commit, repo_, &id) < 0) return err(git_error_text());
  const CommitPtr commit(raw_commit);
  if (git_commit_parentcount(commit.get()) != 1) return none;  // roots and merges
  git_commit* raw_parent = nullptr;
  if (git_commit_parent(&raw_parent, commit.get(), 0) < 0) return err(git_error_text());
  const CommitPtr parent(raw_parent);

  auto now = probe_->in_tree(*git_commit_tree_id(commit.get()));
  if (!now) return err(std::move(now).error());
  auto before = probe_->in_tree(*git_commit_tree_id(parent.get()));
  if (!before) return err(std::move(before).error());
  if (*now == *before) return none;

  git_tree* raw_tree = nullptr;
  if (git_commit_tree(&raw_tree, commit.get()) < 0) return err(git_error_text());
  const TreePtr tree(raw_tree);
  git_tree* raw_parent_tree = nullptr;
  if (git_commit_tree(&raw_parent_tree, parent.get()) < 0) return err(git_error_text());
  const TreePtr parent_tree(raw_parent_tree);
  git_diff* raw_diff = nullptr;
  if (git_diff_tree_to_tree(&raw_diff, repo_, parent_tree.get(), tree.get(), &options_) < 0) {
    return err(git_error_text());
  }
  const DiffPtr diff(raw_diff);
  ++stats_.diffs;

  Candidate candidate;
  candidate.commit = id;
  const std::size_t deltas = git_diff_num_deltas(diff.get());
  for (std::size_t i = 0; i < deltas; ++i) {
    const git_diff_delta* delta = git_diff_get_delta(diff.get(), i);
    // Only the file itself, not what the pattern or a folder of that name brings in.
    if (delta->new_file.path == nullptr || std::string_view(delta->new_file.path) != path_) {
      continue;
    }
    if (git_oid_is_zero(&delta->new_file.id)) continue;  // the commit deleted the file
    candidate.changes.push_back(FileChange{delta->old_file.id, delta->new_file.id});
  }
  if (candidate.changes.empty()) return none;
  return std::optional<Candidate>(std::move(candidate));
}

}  // namespace quarn::analyzer
