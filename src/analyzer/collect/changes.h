#pragma once
// The per-commit half of the history walk: which paths each non-merge commit changed and on
// which paths each two-parent merge conflicts. Commits are read on worker threads, each with
// a repository handle of its own, and handed back strictly in walk order.
//
// Both answers are the library's, got more cheaply: trees are compared without opening equal
// subtrees, and the library's diff runs only for commits where rename detection could pair
// something; a merge whose sides change disjoint paths is clean, and the others are merged by
// the library from trees holding only the paths that can matter (made in memory).
#include <git2.h>
#include <git2/sys/hashsig.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "analyzer/attribute_files.h"
#include "analyzer/collect/content_merge.h"
#include "analyzer/collect/objects.h"
#include "analyzer/collect/tree_diff.h"
#include "analyzer/git_ptr.h"

namespace quarn::analyzer {

// One commit as the walk saw it.
struct WalkedCommit {
  git_oid id{};
  int64_t time = 0;
  std::string author;  // author key
  bool is_bugfix = false;
  unsigned parent_count = 0;
  std::vector<git_oid> parents;
  // Two-parent merges whose conflicts are wanted: the merge base, when there is one.
  bool has_base = false;
  git_oid base{};
  // The walk took the commit's time and parents from a commit-graph file only the engine reads:
  // its author, message, time and parents are read from the commit itself with its changes,
  // and must tell the same time and parents.
  bool from_graph = false;
};

// What the History records of a commit read from the commit itself.
struct CommitDetails {
  int64_t time = 0;
  std::string author;
  bool is_bugfix = false;
  unsigned parent_count = 0;
};

struct CommitChanges {
  // Non-merge commits: the path of every delta in diff order (paths that are not valid UTF-8
  // left out), or the library's failure.
  std::vector<std::string> paths;
  bool failed = false;
  std::string error;
  // Two-parent merges when conflicts are wanted: the conflicting paths, absent when the merge
  // could not be redone.
  std::optional<std::vector<std::string>> conflicts;
  // A commit the walk took from a commit-graph file: what was read of the commit itself, or
  // `walk_again` when the commit is not in the plain form or tells another time or other
  // parents than the file (the history is then walked again, reading every commit).
  std::optional<CommitDetails> details;
  bool walk_again = false;
};

// The similarity measure the library's merge uses by default to pair renamed files (line
// hashes with smart white space), with the signature of each blob kept across merges: a
// long-lived branch brings the same added and deleted files into merge after merge. Same
// signatures, same scores, same pairs. One per thread.
class SignatureCache {
 public:
  SignatureCache();
  ~SignatureCache();
  SignatureCache(const SignatureCache&) = delete;
  SignatureCache& operator=(const SignatureCache&) = delete;
  git_diff_similarity_metric* metric() { return &metric_; }
  // Between merges: drops every signature once more than a bound are kept.
  void trim();

 private:
  static int buffer_signature(void** out, const git_diff_file* file, const char* buf, size_t len,
                              void* payload);
  static int file_signature(void** out, const git_diff_file* file, const char* path, void* payload);
  static void free_signature(void* sig, void* payload);
  static int similarity(int* score, void* a, void* b, void* payload);
  void clear();

  struct Entry {
    int rc = 0;  // the library's answer: 0, or the error (a file too small to measure)
    git_hashsig* sig = nullptr;
  };
  git_diff_similarity_metric metric_{};
  std::unordered_map<git_oid, Entry, OidHash, OidEqual> sigs_;
  std::vector<git_hashsig*> unkept_;  // made from files, freed with the rest
};

// The paths on which the library's in-memory merge of the three trees conflicts, sorted and
// unique; absent when a tree cannot be read or the merge fails. `rename_limit` is the merge
// option of that name (0: the library's default from the repository's configuration);
// `metric`, when given, the similarity measure in place of the library's own; `driver`, when
// given, the name of the merge driver for files whose attributes name none.
std::optional<std::vector<std::string>> merge_trees_conflicts(
    git_repository* repo, const git_oid& base, const git_oid& ours, const git_oid& theirs,
    unsigned rename_limit, git_diff_similarity_metric* metric = nullptr,
    const char* driver = nullptr);

// The limit of paths up to which the library's merge looks for renames by similarity.
unsigned merge_rename_limit(git_repository* repo);

// Reads the changes of one commit at a time through one repository handle.
class ChangeReader {
 public:
  // `objects` reads the objects of `repo` and outlives this reader, as do `answers` (shared by
  // the readers of one walk; may be null) and `deepest_merge` (when given, raised to the most
  // folders deep a path lies in the trees the library's merges are given).
  ChangeReader(git_repository* repo, ObjectReader& objects, bool library_diff,
               ContentMergeAnswers* answers = nullptr,
               std::atomic<size_t>* deepest_merge = nullptr);
  CommitChanges read(const WalkedCommit& commit, bool detect_conflicts);
  std::chrono::nanoseconds merge_time() const { return merge_time_; }

 private:
  CommitChanges diff_commit(const WalkedCommit& commit);
  CommitChanges merge_changes(const WalkedCommit& commit, bool detect_conflicts);
  // Reads the details of a commit the walk took from a commit-graph file; false when the walk
  // must be done again.
  bool read_details(const WalkedCommit& commit, CommitDetails& out);
  std::optional<std::vector<std::string>> conflicts(const WalkedCommit& merge);
  // The folder (with its trailing '/') every path of a merge lies below, when it is so deep that
  // the library's merge of the whole trees would cost the square of its depth (every folder's
  // path, every folder's attribute files) and no attribute file can name a merge driver for
  // the paths: the library then merges the trees at that folder, which conflict on the same
  // paths below it. Empty otherwise.
  std::string_view deep_folder_to_merge_in(const std::vector<std::string_view>& paths);
  // The tree at `folder` below the tree `root`, or an empty tree where it holds none; false
  // with the library's error set when a tree cannot be read.
  bool tree_at_folder(const git_oid& root, std::string_view folder, RawTree& out);
  // A commit's tree id, read by the engine's reader (the library's parse for odd commits).
  int tree_of(const git_oid& commit, git_oid& tree);
  // The library's diff of two trees (without `old_tree`, from the empty tree); null with its
  // error set when a tree cannot be read.
  DiffPtr library_diff(const git_oid* old_tree, const git_oid& new_tree);
  // Appends the path of every delta of `diff` once the library has found renames in it.
  void list_renamed(git_diff* diff, std::vector<std::string>& out);
  // Lists in `out` (empty) the paths of `deltas_` with renames found by the library, on trees
  // made of those paths alone as the engine read the commit's trees (`old_id` absent for a root
  // commit).
  int renamed_paths(const git_oid* old_id, const RawTree& old_tree, const RawTree& new_tree,
                    std::vector<std::string>& out);
  // The same, given the trees made.
  int list_changes(const git_oid* old_tree, const git_oid& new_tree, std::vector<std::string>& out);

  git_repository* repo_;
  bool library_diff_;
  ObjectReader& objects_;
  TreeCache trees_;
  std::vector<TreeDelta> deltas_;
  unsigned rename_limit_;
  SignatureCache signatures_;
  ContentMergeDriver content_merges_;
  std::optional<AttributeFiles> attributes_;  // read when a merge first lies deep
  std::atomic<size_t>* deepest_merge_;
  std::unordered_map<std::string, std::string> author_keys_;  // raw e-mail '\0' name -> key
  git_diff_options diff_options_;
  git_diff_find_options find_options_;
  std::chrono::nanoseconds merge_time_{0};
};

}  // namespace quarn::analyzer
