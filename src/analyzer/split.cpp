#include "analyzer/split.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "analyzer/entities.h"
#include "analyzer/git_ptr.h"
#include "common/utf8.h"

namespace quarn::analyzer {
namespace {

using BlobPtr = GitPtr<git_blob, git_blob_free>;
using PatchPtr = GitPtr<git_patch, git_patch_free>;
using ObjectPtr = GitPtr<git_object, git_object_free>;
using TreeEntryPtr = GitPtr<git_tree_entry, git_tree_entry_free>;

struct OidHash {
  std::size_t operator()(const git_oid& id) const {
    std::size_t h;
    std::memcpy(&h, id.id, sizeof h);
    return h;
  }
};
struct OidEqual {
  bool operator()(const git_oid& a, const git_oid& b) const { return git_oid_equal(&a, &b); }
};
template <class T>
using OidMap = std::unordered_map<git_oid, T, OidHash, OidEqual>;

// A path that no tree entry can have: nothing is ever found under it.
bool is_addressable(std::string_view path) {
  return !path.empty() && path.find('\0') == std::string_view::npos;
}

// The units of one version of the file; none when its blob cannot be loaded, is binary or is
// not UTF-8 text.
std::vector<Entity> units_of_blob(git_repository* repo, const git_oid& id, std::string_view path,
                                  SplitStats& stats) {
  git_blob* raw = nullptr;
  if (git_blob_lookup(&raw, repo, &id) != 0) return {};
  const BlobPtr blob(raw);
  if (git_blob_is_binary(blob.get()) != 0) return {};
  const auto* data = static_cast<const char*>(git_blob_rawcontent(blob.get()));
  const auto size = static_cast<std::size_t>(git_blob_rawsize(blob.get()));
  const std::string_view text(data, data == nullptr ? 0 : size);
  if (!is_valid_utf8(text)) return {};
  ++stats.versions_parsed;
  return extract_entities(path, text);
}

// The entry at the file's path in a tree, as far as a diff limited to that path can see it.
struct PathEntry {
  bool present = false;
  git_oid id{};
  git_filemode_t mode = GIT_FILEMODE_UNREADABLE;

  bool operator==(const PathEntry& o) const {
    return present == o.present && (!present || (mode == o.mode && git_oid_equal(&id, &o.id)));
  }
};

// Finds the file's entry in commit trees, remembering the answer for every tree along the path:
// most commits leave the folders above the file untouched, so the walk rarely reads more than
// the root tree of a commit. Two trees with equal entries at the path have nothing to diff there.
class PathProbe {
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
    return at_depth(tree_id, 0);
  }

 private:
  Result<PathEntry> at_depth(const git_oid& tree_id, std::size_t depth) {
    OidMap<PathEntry>& memo = memo_[depth];
    if (const auto found = memo.find(tree_id); found != memo.end()) return found->second;
    git_tree* raw = nullptr;
    if (git_tree_lookup(&raw, repo_, &tree_id) < 0) return err(git_error_text());
    const TreePtr tree(raw);
    PathEntry entry;
    if (const git_tree_entry* e = git_tree_entry_byname(tree.get(), parts_[depth].c_str())) {
      if (depth + 1 == parts_.size()) {
        entry = PathEntry{true, *git_tree_entry_id(e), git_tree_entry_filemode_raw(e)};
      } else if (git_tree_entry_type(e) == GIT_OBJECT_TREE) {
        auto below = at_depth(*git_tree_entry_id(e), depth + 1);
        if (!below) return below;
        entry = *below;
      }
    }
    memo.emplace(tree_id, entry);
    return entry;
  }

  git_repository* repo_;
  std::vector<std::string> parts_;
  std::vector<OidMap<PathEntry>> memo_;  // per depth: tree id -> entry at the rest of the path
};

// Adds the names of the units holding lines first..last. The units cover every line of their
// version once, in order; a line past the end belongs to the last unit.
void charge_lines(const std::vector<Entity>& units, uint64_t first, uint64_t last,
                  std::vector<std::string_view>& touched) {
  auto unit = std::lower_bound(units.begin(), units.end(), first,
                               [](const Entity& e, uint64_t line) { return e.last < line; });
  for (; unit != units.end() && unit->first <= last; ++unit) touched.emplace_back(unit->name);
  if (last > units.back().last) touched.emplace_back(units.back().name);
}

struct Replay {
  git_repository* repo;
  std::string_view path;
  OidMap<std::vector<Entity>> units_by_blob;
  SplitStats& stats;

  const std::vector<Entity>& units_of(const git_oid& id) {
    auto found = units_by_blob.find(id);
    if (found == units_by_blob.end()) {
      found = units_by_blob.emplace(id, units_of_blob(repo, id, path, stats)).first;
    }
    return found->second;
  }

  // The units that one commit's diff touched, by name; the views point into the cache.
  void charge_diff(git_diff* diff, std::vector<std::string_view>& touched) {
    const std::size_t deltas = git_diff_num_deltas(diff);
    for (std::size_t i = 0; i < deltas; ++i) {
      const git_diff_delta* delta = git_diff_get_delta(diff, i);
      // Only the file itself, not what the pattern or a folder of that name brings in.
      if (delta->new_file.path == nullptr || std::string_view(delta->new_file.path) != path) {
        continue;
      }
      if (git_oid_is_zero(&delta->new_file.id)) continue;  // the commit deleted the file
      const std::vector<Entity>& units = units_of(delta->new_file.id);
      if (units.empty()) continue;
      git_patch* raw = nullptr;
      if (git_patch_from_diff(&raw, diff, i) != 0 || raw == nullptr) continue;
      const PatchPtr patch(raw);
      const std::size_t hunks = git_patch_num_hunks(patch.get());
      for (std::size_t h = 0; h < hunks; ++h) {
        const git_diff_hunk* hunk = nullptr;
        std::size_t hunk_lines = 0;
        if (git_patch_get_hunk(&hunk, &hunk_lines, patch.get(), h) != 0) continue;
        // A pure deletion has no new lines: it is charged to the line it follows.
        const uint64_t start = hunk->new_start > 0 ? static_cast<uint64_t>(hunk->new_start) : 1;
        const uint64_t count = hunk->new_lines > 0 ? static_cast<uint64_t>(hunk->new_lines) : 1;
        charge_lines(units, start, start + count - 1, touched);
      }
    }
  }
};

}  // namespace

Result<ReplayedHistory> replay_file_history(git_repository* repo, std::string_view path,
                                            uint64_t limit, SplitStats* stats_out) {
  SplitStats stats;
  Replay replay{repo, path, {}, stats};

  TreePtr head_tree;
  {
    git_reference* raw_ref = nullptr;
    if (git_repository_head(&raw_ref, repo) < 0) return err(git_error_text());
    const ReferencePtr head(raw_ref);
    git_object* raw_commit = nullptr;
    if (git_reference_peel(&raw_commit, head.get(), GIT_OBJECT_COMMIT) < 0) {
      return err(git_error_text());
    }
    const ObjectPtr commit(raw_commit);
    git_tree* raw_tree = nullptr;
    if (git_commit_tree(&raw_tree, reinterpret_cast<git_commit*>(commit.get())) < 0) {
      return err(git_error_text());
    }
    head_tree.reset(raw_tree);
  }

  // The HEAD version's units, which also seed the cache: the walk meets that version again.
  std::vector<Entity> head_entities;
  if (is_addressable(path)) {
    const std::string wanted(path);
    git_tree_entry* raw_entry = nullptr;
    if (git_tree_entry_bypath(&raw_entry, head_tree.get(), wanted.c_str()) == 0) {
      const TreeEntryPtr entry(raw_entry);
      head_entities = replay.units_of(*git_tree_entry_id(entry.get()));
    }
  }
  head_tree.reset();
  ReplayedHistory history;
  history.head = head_units_of(head_entities);

  git_revwalk* raw_walk = nullptr;
  if (git_revwalk_new(&raw_walk, repo) < 0) return err(git_error_text());
  const RevwalkPtr walk(raw_walk);
  if (git_revwalk_push_head(walk.get()) < 0) return err(git_error_text());
  if (git_revwalk_sorting(walk.get(), GIT_SORT_TIME) < 0) return err(git_error_text());

  // Zero context lines, so that a hunk covers only changed lines. The pathspec keeps the diff
  // small; it is also a pattern (src/[xy].c takes in src/x.c), so deltas are matched exactly.
  std::string pathspec(path);
  char* pathspec_strings[] = {pathspec.data()};
  git_diff_options options;
  git_diff_options_init(&options, GIT_DIFF_OPTIONS_VERSION);
  options.pathspec = {pathspec_strings, 1};
  options.context_lines = 0;

  PathProbe probe(repo, path);
  std::vector<TouchedUnits>& recorded = history.commits;
  std::vector<std::string_view> touched;
  git_oid id;
  while (recorded.size() < limit) {
    const int next = git_revwalk_next(&id, walk.get());
    if (next == GIT_ITEROVER) break;
    if (next < 0) return err(git_error_text());
    ++stats.commits_walked;

    git_commit* raw_commit = nullptr;
    if (git_commit_lookup(&raw_commit, repo, &id) < 0) return err(git_error_text());
    const CommitPtr commit(raw_commit);
    if (git_commit_parentcount(commit.get()) != 1) continue;  // roots and merges
    git_commit* raw_parent = nullptr;
    if (git_commit_parent(&raw_parent, commit.get(), 0) < 0) return err(git_error_text());
    const CommitPtr parent(raw_parent);

    auto now = probe.in_tree(*git_commit_tree_id(commit.get()));
    if (!now) return err(std::move(now).error());
    auto before = probe.in_tree(*git_commit_tree_id(parent.get()));
    if (!before) return err(std::move(before).error());
    if (*now == *before) continue;

    git_tree* raw_tree = nullptr;
    if (git_commit_tree(&raw_tree, commit.get()) < 0) return err(git_error_text());
    const TreePtr tree(raw_tree);
    git_tree* raw_parent_tree = nullptr;
    if (git_commit_tree(&raw_parent_tree, parent.get()) < 0) return err(git_error_text());
    const TreePtr parent_tree(raw_parent_tree);
    git_diff* raw_diff = nullptr;
    if (git_diff_tree_to_tree(&raw_diff, repo, parent_tree.get(), tree.get(), &options) < 0) {
      return err(git_error_text());
    }
    const DiffPtr diff(raw_diff);
    ++stats.diffs;

    touched.clear();
    replay.charge_diff(diff.get(), touched);
    if (touched.empty()) continue;
    std::sort(touched.begin(), touched.end());
    touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
    recorded.emplace_back(touched.begin(), touched.end());
  }

  if (stats_out) *stats_out = stats;
  return history;
}

Result<report::StructureReport> split_file(git_repository* repo, std::string_view path,
                                           uint64_t limit, SplitStats* stats) {
  auto history = replay_file_history(repo, path, limit, stats);
  if (!history) return err(std::move(history).error());
  return group_units(path, history->commits, history->head);
}

}  // namespace quarn::analyzer
