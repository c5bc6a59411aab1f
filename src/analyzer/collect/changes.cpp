#include "analyzer/collect/changes.h"

#include <git2/sys/merge.h>

#include <algorithm>
#include <iterator>
#include <string_view>

#include "analyzer/attribute_files.h"
#include "analyzer/collect/collect.h"
#include "analyzer/collect/commit_walk.h"
#include "analyzer/collect/folder_prefixes.h"
#include "analyzer/git_ptr.h"
#include "common/utf8.h"

namespace quarn::analyzer {
namespace {

constexpr size_t kTreeCacheSize = 4096;

}  // namespace

unsigned merge_rename_limit(git_repository* repo) {
  // As the library reads it for a merge: merge.renameLimit, else diff.renameLimit, else 1000.
  int limit = 0;
  git_config* raw = nullptr;
  if (git_repository_config_snapshot(&raw, repo) == 0) {
    GitPtr<git_config, git_config_free> config(raw);
    int32_t value = 0;
    if (git_config_get_int32(&value, config.get(), "merge.renameLimit") == 0) limit = value;
    if (limit == 0 && git_config_get_int32(&value, config.get(), "diff.renameLimit") == 0) {
      limit = value;
    }
  }
  git_error_clear();
  return limit <= 0 ? 1000u : static_cast<unsigned>(limit);
}

namespace {

// The library's own way, on a handle that keeps whatever the merge writes in memory.
std::optional<std::vector<std::string>> library_merge_conflicts(git_repository* repo,
                                                                const git_oid& merge_id) {
  git_commit* raw = nullptr;
  if (git_commit_lookup(&raw, repo, &merge_id) < 0) return std::nullopt;
  CommitPtr merge(raw);
  if (git_commit_parent(&raw, merge.get(), 0) < 0) return std::nullopt;
  CommitPtr ours(raw);
  if (git_commit_parent(&raw, merge.get(), 1) < 0) return std::nullopt;
  CommitPtr theirs(raw);
  git_oid base_id;
  if (git_merge_base(&base_id, repo, git_commit_id(ours.get()), git_commit_id(theirs.get())) < 0) {
    return std::nullopt;
  }
  if (git_commit_lookup(&raw, repo, &base_id) < 0) return std::nullopt;
  CommitPtr base(raw);
  return merge_trees_conflicts(repo, *git_commit_tree_id(base.get()),
                               *git_commit_tree_id(ours.get()), *git_commit_tree_id(theirs.get()),
                               0);
}

}  // namespace

std::optional<std::vector<std::string>> merge_conflict_paths(git_repository* repo,
                                                             const git_commit* merge) {
  // The library's merge stores the blobs its content merges make: on a handle of its own that
  // keeps them in memory, nothing reaches the repository, and a read-only one merges the same.
  git_repository* raw = nullptr;
  if (git_repository_open(&raw, git_repository_path(repo)) < 0) return std::nullopt;
  RepositoryPtr own(raw);
  if (keep_writes_in_memory(own.get(), nullptr) < 0) return std::nullopt;
  return library_merge_conflicts(own.get(), *git_commit_id(merge));
}

SignatureCache::SignatureCache() {
  metric_.file_signature = &SignatureCache::file_signature;
  metric_.buffer_signature = &SignatureCache::buffer_signature;
  metric_.free_signature = &SignatureCache::free_signature;
  metric_.similarity = &SignatureCache::similarity;
  metric_.payload = this;
}

SignatureCache::~SignatureCache() { clear(); }

void SignatureCache::clear() {
  for (auto& [id, entry] : sigs_) git_hashsig_free(entry.sig);
  sigs_.clear();
  for (git_hashsig* sig : unkept_) git_hashsig_free(sig);
  unkept_.clear();
}

void SignatureCache::trim() {
  // About a kilobyte each, on every worker; the files a run of merges renames fit.
  constexpr size_t kMaxKept = 256;
  if (sigs_.size() > kMaxKept || !unkept_.empty()) clear();
}

int SignatureCache::buffer_signature(void** out, const git_diff_file* file, const char* buf,
                                     size_t len, void* payload) {
  auto* self = static_cast<SignatureCache*>(payload);
  auto it = self->sigs_.find(file->id);
  if (it == self->sigs_.end()) {
    Entry entry;
    entry.rc = git_hashsig_create(&entry.sig, buf, len, GIT_HASHSIG_SMART_WHITESPACE);
    if (entry.rc < 0 && entry.rc != GIT_EBUFS) return entry.rc;  // not the file's doing
    if (entry.rc < 0) entry.sig = nullptr;
    it = self->sigs_.emplace(file->id, entry).first;
  }
  if (it->second.rc < 0) {
    git_error_set_str(GIT_ERROR_INVALID, "file too small for similarity signature calculation");
    return it->second.rc;
  }
  *out = it->second.sig;
  return 0;
}

int SignatureCache::file_signature(void** out, const git_diff_file*, const char* path,
                                   void* payload) {
  // Merges measure blobs from buffers; this is here for completeness.
  git_hashsig* sig = nullptr;
  const int rc = git_hashsig_create_fromfile(&sig, path, GIT_HASHSIG_SMART_WHITESPACE);
  if (rc < 0) return rc;
  static_cast<SignatureCache*>(payload)->unkept_.push_back(sig);
  *out = sig;
  return 0;
}

void SignatureCache::free_signature(void*, void*) {
  // The cache keeps its signatures beyond the merge.
}

int SignatureCache::similarity(int* score, void* a, void* b, void*) {
  const int rc = git_hashsig_compare(static_cast<git_hashsig*>(a), static_cast<git_hashsig*>(b));
  if (rc < 0) return rc;
  *score = rc;
  return 0;
}

std::optional<std::vector<std::string>> merge_trees_conflicts(
    git_repository* repo, const git_oid& base_id, const git_oid& ours_id, const git_oid& theirs_id,
    unsigned rename_limit, git_diff_similarity_metric* metric, const char* driver) {
  git_tree* tree = nullptr;
  if (git_tree_lookup(&tree, repo, &base_id) < 0) return std::nullopt;
  TreePtr base_tree(tree);
  if (git_tree_lookup(&tree, repo, &ours_id) < 0) return std::nullopt;
  TreePtr our_tree(tree);
  if (git_tree_lookup(&tree, repo, &theirs_id) < 0) return std::nullopt;
  TreePtr their_tree(tree);

  git_merge_options opts = GIT_MERGE_OPTIONS_INIT;
  opts.target_limit = rename_limit;
  opts.metric = metric;
  opts.default_driver = driver;
  git_index* raw_index = nullptr;
  if (git_merge_trees(&raw_index, repo, base_tree.get(), our_tree.get(), their_tree.get(), &opts) <
      0) {
    return std::nullopt;
  }
  IndexPtr index(raw_index);
  std::vector<std::string> paths;
  if (!git_index_has_conflicts(index.get())) return paths;
  git_index_conflict_iterator* raw_it = nullptr;
  if (git_index_conflict_iterator_new(&raw_it, index.get()) < 0) return std::nullopt;
  ConflictIteratorPtr it(raw_it);
  for (;;) {
    const git_index_entry* ancestor = nullptr;
    const git_index_entry* our = nullptr;
    const git_index_entry* their = nullptr;
    int rc = git_index_conflict_next(&ancestor, &our, &their, it.get());
    if (rc == GIT_ITEROVER) break;
    if (rc < 0) continue;
    const git_index_entry* entry = our ? our : their ? their : ancestor;
    if (!entry || !entry->path || !is_valid_utf8(entry->path)) continue;
    paths.emplace_back(entry->path);
  }
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  return paths;
}

ChangeReader::ChangeReader(git_repository* repo, ObjectReader& objects, bool library_diff,
                           ContentMergeAnswers* answers, std::atomic<size_t>* deepest_merge)
    : repo_(repo),
      library_diff_(library_diff),
      objects_(objects),
      trees_(objects, kTreeCacheSize),
      rename_limit_(merge_rename_limit(repo)),
      content_merges_(objects, answers),
      deepest_merge_(deepest_merge) {
  git_diff_options_init(&diff_options_, GIT_DIFF_OPTIONS_VERSION);
  diff_options_.flags |= GIT_DIFF_INCLUDE_TYPECHANGE | GIT_DIFF_IGNORE_SUBMODULES;
  git_diff_find_options_init(&find_options_, GIT_DIFF_FIND_OPTIONS_VERSION);
  find_options_.flags |= GIT_DIFF_FIND_RENAMES;
  find_options_.rename_limit = 200;
}

bool ChangeReader::read_details(const WalkedCommit& commit, CommitDetails& out) {
  const ObjectData data = objects_.read(commit.id, GIT_OBJECT_COMMIT);
  git_error_clear();
  CommitText text;
  if (!data || !parse_commit_text(*data, text) || text.time != commit.time ||
      !std::equal(text.parents.begin(), text.parents.end(), commit.parents.begin(),
                  commit.parents.end(), OidEqual())) {
    return false;
  }
  std::string raw(text.author_email);
  raw.push_back('\0');
  raw.append(text.author_name);
  auto [it, fresh] = author_keys_.try_emplace(std::move(raw));
  if (fresh) it->second = author_key(text.author_email, text.author_name);
  out.time = text.time;
  out.author = it->second;
  out.is_bugfix = is_valid_utf8(text.message) && is_bugfix_message(text.message);
  out.parent_count = static_cast<unsigned>(text.parents.size());
  return true;
}

CommitChanges ChangeReader::read(const WalkedCommit& commit, bool detect_conflicts) {
  CommitDetails details;
  if (commit.from_graph && !read_details(commit, details)) {
    CommitChanges again;
    again.walk_again = true;
    return again;
  }
  CommitChanges changes =
      commit.parent_count <= 1 ? diff_commit(commit) : merge_changes(commit, detect_conflicts);
  if (commit.from_graph) changes.details = std::move(details);
  return changes;
}

CommitChanges ChangeReader::merge_changes(const WalkedCommit& commit, bool detect_conflicts) {
  CommitChanges changes;
  if (commit.parent_count == 2 && detect_conflicts) {
    const auto start = std::chrono::steady_clock::now();
    if (library_diff_) {
      changes.conflicts = library_merge_conflicts(repo_, commit.id);
      objects_.forget_made();
    } else {
      changes.conflicts = conflicts(commit);
    }
    merge_time_ += std::chrono::steady_clock::now() - start;
  }
  return changes;
}

int ChangeReader::tree_of(const git_oid& commit, git_oid& tree) {
  auto text = objects_.read(commit, GIT_OBJECT_COMMIT);
  if (text && parse_commit_tree(*text, tree)) return 0;
  // Anything unusual goes through the library, which then also words the error.
  git_commit* raw = nullptr;
  if (git_commit_lookup(&raw, repo_, &commit) < 0) return -1;
  const CommitPtr found(raw);
  tree = *git_commit_tree_id(found.get());
  return 0;
}

namespace {

std::string_view parent_of(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

bool holds(const std::vector<std::string_view>& sorted, std::string_view path) {
  return std::binary_search(sorted.begin(), sorted.end(), path);
}

// Up to this many folders deep a path's prefixes are looked up one by one; a deeper path's,
// which would cost the square of its depth so, by FolderPrefixes, made once a merge meets one.
constexpr size_t kShallowFolders = 64;

// The folder prefixes of paths that `sorted` holds.
class PrefixLookup {
 public:
  explicit PrefixLookup(const std::vector<std::string_view>& sorted) : sorted_(sorted) {}

  // Calls `found(prefix)` for every folder prefix of `path` that `sorted` holds, shortest first.
  template <class Found>
  void for_each_in(std::string_view path, Found found) {
    if (folder_depth(path) > kShallowFolders) {
      if (!deep_) deep_.emplace(sorted_);
      deep_->for_each_in(path, found);
      return;
    }
    for (size_t slash = path.find('/'); slash != std::string_view::npos;
         slash = path.find('/', slash + 1)) {
      if (holds(sorted_, path.substr(0, slash))) found(path.substr(0, slash));
    }
  }

 private:
  const std::vector<std::string_view>& sorted_;
  std::optional<FolderPrefixes> deep_;
};

// What a merge touches: the paths each side changed (in path order) and the status each gave.
struct MergeChanges {
  std::vector<std::string_view> ours;
  std::vector<std::string_view> theirs;
  std::vector<std::string_view> both;  // changed by both sides
  size_t touched = 0;                  // changed by either side

  MergeChanges(const std::vector<TreeDelta>& o, const std::vector<TreeDelta>& t) {
    for (const TreeDelta& d : o) ours.push_back(d.path);
    for (const TreeDelta& d : t) theirs.push_back(d.path);
    if (!std::is_sorted(ours.begin(), ours.end())) std::sort(ours.begin(), ours.end());
    if (!std::is_sorted(theirs.begin(), theirs.end())) std::sort(theirs.begin(), theirs.end());
    std::set_intersection(ours.begin(), ours.end(), theirs.begin(), theirs.end(),
                          std::back_inserter(both));
    touched = ours.size() + theirs.size() - both.size();
  }

  // A path of one side lies below a path the other side changed: a file there, a folder here.
  static bool below(const std::vector<std::string_view>& side,
                    const std::vector<std::string_view>& other) {
    PrefixLookup lookup(other);
    bool found = false;
    for (std::string_view p : side) {
      lookup.for_each_in(p, [&found](std::string_view) { found = true; });
      if (found) return true;
    }
    return false;
  }

  // Whether the sides meet at all: the only places where re-merging can conflict.
  bool meet() const {
    if (ours.empty() || theirs.empty()) return false;
    return !both.empty() || below(ours, theirs) || below(theirs, ours);
  }
};

// The paths a merge of the two sides can conflict on or that can change how it resolves: those
// both sides changed, every added, deleted or retyped file (rename detection pairs them), and
// files beside a path that is a file on one side and a folder on another (the library judges
// those from neighbouring paths). A file only one side modified in place merges to that side's
// version whatever else happens, so it is left out; that is most of a long-lived branch's merge.
std::vector<std::string_view> merge_paths(const MergeChanges& changes,
                                          const std::vector<TreeDelta>& ours,
                                          const std::vector<TreeDelta>& theirs, bool& mixed) {
  std::vector<std::string_view> kept = changes.both;
  for (const auto* side : {&ours, &theirs}) {
    for (const TreeDelta& d : *side) {
      if (d.status != GIT_DELTA_MODIFIED) kept.push_back(d.path);
    }
  }
  std::sort(kept.begin(), kept.end());
  kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
  std::vector<std::string_view> mixed_folders;
  PrefixLookup in_ours(changes.ours);
  PrefixLookup in_theirs(changes.theirs);
  const auto mixed_at = [&mixed_folders](std::string_view prefix) {
    mixed_folders.push_back(parent_of(prefix));
  };
  for (std::string_view path : kept) {
    in_ours.for_each_in(path, mixed_at);
    in_theirs.for_each_in(path, mixed_at);
  }
  mixed = !mixed_folders.empty();
  if (!mixed) return kept;
  std::sort(mixed_folders.begin(), mixed_folders.end());
  for (const auto* side : {&changes.ours, &changes.theirs}) {
    for (std::string_view path : *side) {
      if (holds(mixed_folders, parent_of(path))) kept.push_back(path);
    }
  }
  std::sort(kept.begin(), kept.end());
  kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
  return kept;
}

// Whether a side added or deleted a file at a path the other side changed (its renames then
// compete for it), or retyped one: what decides which of them matter.
bool needs_renames(const MergeChanges& changes, const std::vector<TreeDelta>& ours,
                   const std::vector<TreeDelta>& theirs) {
  for (const auto* side : {&ours, &theirs}) {
    for (const TreeDelta& d : *side) {
      if (d.status == GIT_DELTA_TYPECHANGE) return true;
      if ((d.status == GIT_DELTA_ADDED || d.status == GIT_DELTA_DELETED) &&
          holds(changes.both, d.path)) {
        return true;
      }
    }
  }
  return false;
}

// Rename detection pairs a file one side deleted with a file the same side added. Such a pair
// can only conflict when the other side changed the deleted path or added the new one (it then
// modified, deleted, renamed or added it); otherwise the rename merges cleanly, and so do the
// deletion and the addition it is made of. So when none of one side's added or deleted files is
// a path the other side changed, none of them matters to the outcome: the other side's pairs are
// made among other paths, and the remaining paths pair on neither side. They are left out, and
// with them reading and measuring them, which is most of a long-lived branch's merge. Only
// without files beside a path that is a file on one side and a folder on another, whose
// judgement depends on their neighbours in path order.
void drop_unpaired_renames(std::vector<std::string_view>& paths, const MergeChanges& changes,
                           const std::vector<TreeDelta>& ours,
                           const std::vector<TreeDelta>& theirs) {
  std::vector<std::string_view> drop;
  for (const auto* side : {&ours, &theirs}) {
    auto candidate = [](const TreeDelta& d) {
      return d.status == GIT_DELTA_ADDED || d.status == GIT_DELTA_DELETED;
    };
    const bool paired_with_other = std::any_of(side->begin(), side->end(), [&](const TreeDelta& d) {
      return candidate(d) && holds(changes.both, d.path);
    });
    if (paired_with_other) continue;
    for (const TreeDelta& d : *side) {
      if (candidate(d)) drop.push_back(d.path);
    }
  }
  if (drop.empty()) return;
  std::sort(drop.begin(), drop.end());
  paths.erase(std::remove_if(paths.begin(), paths.end(),
                             [&](std::string_view p) { return holds(drop, p); }),
              paths.end());
}

}  // namespace

std::optional<std::vector<std::string>> ChangeReader::conflicts(const WalkedCommit& merge) {
  if (!merge.has_base || merge.parents.size() != 2) return std::nullopt;
  git_oid base_tree;
  git_oid our_tree;
  git_oid their_tree;
  if (tree_of(merge.base, base_tree) < 0 || tree_of(merge.parents[0], our_tree) < 0 ||
      tree_of(merge.parents[1], their_tree) < 0) {
    return std::nullopt;
  }
  RawTree base = trees_.get(base_tree);
  RawTree ours = trees_.get(our_tree);
  RawTree theirs = trees_.get(their_tree);
  if (!base || !ours || !theirs) return std::nullopt;
  std::vector<TreeDelta> ours_changed;
  std::vector<TreeDelta> theirs_changed;
  std::vector<OneSidedFolder> one_sided;
  // Submodule updates count here: the library's merge sees them. A change of an entry named
  // with a '/' (git writes none) refuses the merge: its path may be a file's below a folder as
  // well, which the sides can meet at, and no tree made of the paths holds it.
  if (diff_merge_sides(trees_, base_tree, base, our_tree, ours, their_tree, theirs, ours_changed,
                       theirs_changed, one_sided) < 0) {
    return std::nullopt;
  }
  // Sides that change disjoint files merge cleanly; only the rest needs the library's merge,
  // and that only of the paths that can matter to it. Below a folder one side left alone the
  // sides cannot meet.
  MergeChanges changes(ours_changed, theirs_changed);
  if (!changes.meet()) return std::vector<std::string>{};
  bool mixed = false;
  std::vector<std::string_view> paths = merge_paths(changes, ours_changed, theirs_changed, mixed);
  // What changed below the folders one side left alone matters only where that side's renames
  // can pair with what the other side changed, or where files and folders of one name meet:
  // then the whole of both sides is compared.
  if (!one_sided.empty() && (mixed || needs_renames(changes, ours_changed, theirs_changed))) {
    for (const OneSidedFolder& f : one_sided) {
      if (diff_one_sided_folder(trees_, f, f.ours ? ours_changed : theirs_changed) < 0) {
        return std::nullopt;
      }
    }
    one_sided.clear();
    changes = MergeChanges(ours_changed, theirs_changed);
    paths = merge_paths(changes, ours_changed, theirs_changed, mixed);
  }
  if (!mixed) drop_unpaired_renames(paths, changes, ours_changed, theirs_changed);
  // The library compares added and deleted files for renames only while the merge touches at
  // most its limit of paths in all: decide that on the whole merge.
  const bool inexact_renames = changes.touched <= rename_limit_;
  // Deep below one folder, only the trees at that folder are made and merged.
  const std::string_view folder = deep_folder_to_merge_in(paths);
  RawTree roots[3] = {base, ours, theirs};
  if (!folder.empty()) {
    const git_oid ids[3] = {base_tree, our_tree, their_tree};
    for (size_t i = 0; i < 3; ++i) {
      if (!tree_at_folder(ids[i], folder, roots[i])) return std::nullopt;
    }
    for (std::string_view& path : paths) path.remove_prefix(folder.size());
  }
  git_oid small[3];
  std::optional<std::vector<std::string>> found;
  // Every path is a file on some side; where one is not, the merge is not redone.
  std::vector<bool> placed(paths.size(), false);
  if (reduce_tree(trees_, objects_, roots[0], paths, small[0], false, &placed) == 0 &&
      reduce_tree(trees_, objects_, roots[1], paths, small[1], false, &placed) == 0 &&
      reduce_tree(trees_, objects_, roots[2], paths, small[2], false, &placed) == 0 &&
      std::find(placed.begin(), placed.end(), false) == placed.end()) {
    if (deepest_merge_) {
      for (const std::string_view path : paths) {
        size_t seen = deepest_merge_->load();
        const size_t depth = folder_depth(path);
        while (depth > seen && !deepest_merge_->compare_exchange_weak(seen, depth)) {
        }
      }
    }
    found = merge_trees_conflicts(repo_, small[0], small[1], small[2],
                                  inexact_renames ? rename_limit_ : 1, signatures_.metric(),
                                  content_merges_.name());
    if (found && !folder.empty()) {
      for (std::string& path : *found) path.insert(0, folder);
    }
  }
  signatures_.trim();
  objects_.forget_made();
  return found;
}

std::string_view ChangeReader::deep_folder_to_merge_in(const std::vector<std::string_view>& paths) {
  if (paths.empty()) return {};
  // Sorted: what the first and the last share, all share.
  const std::string_view first = paths.front();
  const std::string_view last = paths.back();
  size_t same = 0;
  while (same < first.size() && same < last.size() && first[same] == last[same]) ++same;
  const size_t slash = first.rfind('/', same == 0 ? 0 : same - 1);
  if (same == 0 || slash == std::string_view::npos) return {};
  const std::string_view folder = first.substr(0, slash + 1);
  if (folder_depth(folder) <= kShallowFolders) return {};
  if (!attributes_) attributes_.emplace(repo_);
  for (const std::string_view path : paths) {
    if (attributes_->may_name_merge_driver(path)) return {};
  }
  return folder;
}

bool ChangeReader::tree_at_folder(const git_oid& root, std::string_view folder, RawTree& out) {
  git_oid below;
  const int rc = subtree_at(trees_, root, folder, below);
  if (rc == GIT_ENOTFOUND) {
    // That side holds nothing below the folder: an empty tree stands for it.
    out = std::make_shared<ObjectBytes>();
    return true;
  }
  if (rc < 0) return false;
  out = trees_.get(below);
  return out != nullptr;
}

CommitChanges ChangeReader::diff_commit(const WalkedCommit& commit) {
  CommitChanges changes;
  auto fail = [&changes]() {
    changes.failed = true;
    changes.error = git_error_text();
    return std::move(changes);
  };
  git_oid tree_id;
  git_oid parent_tree_id;
  if (tree_of(commit.id, tree_id) < 0) return fail();
  const bool has_parent = !commit.parents.empty();
  if (has_parent && tree_of(commit.parents[0], parent_tree_id) < 0) return fail();
  const git_oid* old_id = has_parent ? &parent_tree_id : nullptr;
  if (library_diff_) {
    const DiffPtr diff = library_diff(old_id, tree_id);
    if (!diff) return fail();
    list_renamed(diff.get(), changes.paths);
    return changes;
  }
  RawTree new_tree = trees_.get(tree_id);
  if (!new_tree) return fail();
  RawTree old_tree;
  if (old_id) {
    old_tree = trees_.get(*old_id);
    if (!old_tree) return fail();
  }
  deltas_.clear();
  if (diff_trees(trees_, old_id, old_tree, tree_id, new_tree, deltas_) < 0) return fail();
  if (has_rename_candidates(deltas_)) {
    if (renamed_paths(old_id, old_tree, new_tree, changes.paths) < 0) return fail();
    return changes;
  }
  changes.paths.reserve(deltas_.size());
  for (TreeDelta& d : deltas_) {
    if (is_valid_utf8(d.path)) changes.paths.push_back(std::move(d.path));
  }
  return changes;
}

namespace {

const char* delta_path(const git_diff_delta* delta) {
  return delta->new_file.path ? delta->new_file.path : delta->old_file.path;
}

// The paths of `found` (the engine's deltas, in its order) that `listed` (the library's diff of
// trees made of their paths, before renames are found) does not hold: each of its deltas stands
// for one of `found` at its path.
std::vector<std::string_view> unlisted(const std::vector<TreeDelta>& found, git_diff* listed) {
  std::vector<std::string_view> made;
  const size_t n = git_diff_num_deltas(listed);
  made.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    if (const char* path = delta_path(git_diff_get_delta(listed, i))) made.emplace_back(path);
  }
  std::sort(made.begin(), made.end());
  std::vector<bool> used(made.size(), false);
  std::vector<std::string_view> out;
  for (const TreeDelta& d : found) {
    auto [at, end] = std::equal_range(made.begin(), made.end(), std::string_view(d.path));
    while (at != end && used[static_cast<size_t>(at - made.begin())]) ++at;
    if (at == end) {
      out.emplace_back(d.path);
    } else {
      used[static_cast<size_t>(at - made.begin())] = true;
    }
  }
  return out;
}

}  // namespace

// Renames need the library's similarity measure, but not its walk of the stored trees: that
// goes into every folder and round for ever in one that holds itself, and it reads a tree
// stored out of git's order otherwise than the engine. Trees made of the changed paths alone,
// from the trees as the engine read them, bound its work to those paths. A name with a '/' in
// it (git writes none) has no place in them: the library then lists fewer changes than the
// engine found, and those it lacks are listed as the engine found them, never paired.
int ChangeReader::renamed_paths(const git_oid* old_id, const RawTree& old_tree,
                                const RawTree& new_tree, std::vector<std::string>& out) {
  std::vector<std::string_view> paths;
  paths.reserve(deltas_.size());
  for (const TreeDelta& d : deltas_) paths.emplace_back(d.path);
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  git_oid small_old;
  git_oid small_new;
  int rc = reduce_tree(trees_, objects_, new_tree, paths, small_new, /*any_kind=*/true);
  if (rc == 0 && old_id) rc = reduce_tree(trees_, objects_, old_tree, paths, small_old, true);
  if (rc == 0) rc = list_changes(old_id ? &small_old : nullptr, small_new, out);
  objects_.forget_made();
  return rc;
}

int ChangeReader::list_changes(const git_oid* old_id, const git_oid& new_id,
                               std::vector<std::string>& out) {
  const DiffPtr diff = library_diff(old_id, new_id);
  if (!diff) return -1;
  // Fewer deltas than the engine found: a name with a '/' had no place in the trees made.
  std::vector<std::string_view> missing;
  if (git_diff_num_deltas(diff.get()) != deltas_.size()) missing = unlisted(deltas_, diff.get());
  list_renamed(diff.get(), out);
  if (missing.empty()) return 0;
  // In the order the library gives its deltas once it has paired any: by path.
  for (const std::string_view path : missing) {
    if (is_valid_utf8(path)) out.emplace_back(path);
  }
  std::sort(out.begin(), out.end());
  return 0;
}

DiffPtr ChangeReader::library_diff(const git_oid* old_id, const git_oid& new_id) {
  git_tree* raw = nullptr;
  if (git_tree_lookup(&raw, repo_, &new_id) < 0) return nullptr;
  TreePtr new_tree(raw);
  TreePtr old_tree;
  if (old_id) {
    if (git_tree_lookup(&raw, repo_, old_id) < 0) return nullptr;
    old_tree.reset(raw);
  }
  git_diff* diff = nullptr;
  if (git_diff_tree_to_tree(&diff, repo_, old_tree.get(), new_tree.get(), &diff_options_) < 0) {
    return nullptr;
  }
  return DiffPtr(diff);
}

void ChangeReader::list_renamed(git_diff* diff, std::vector<std::string>& out) {
  if (git_diff_find_similar(diff, &find_options_) < 0) git_error_clear();
  const size_t n = git_diff_num_deltas(diff);
  out.reserve(out.size() + n);
  for (size_t i = 0; i < n; ++i) {
    const char* path = delta_path(git_diff_get_delta(diff, i));
    if (!path || !is_valid_utf8(path)) continue;
    out.emplace_back(path);
  }
}

}  // namespace quarn::analyzer
