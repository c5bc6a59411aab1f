#pragma once
// HEAD's tree, and the library's trees read without a call per folder level: git itself makes
// trees up to 4,096 folders deep, `git fast-import` any depth, and a thread's stack must not be
// what such a tree can exhaust. A walk holds the trees along its path on the heap instead.
#include <git2.h>

#include <string>
#include <string_view>
#include <vector>

#include "analyzer/git_ptr.h"
#include "common/result.h"

namespace quarn::analyzer {

using TreeEntryPtr = GitPtr<git_tree_entry, git_tree_entry_free>;

struct HeadTree {
  git_oid commit{};
  TreePtr tree;
};

// HEAD peeled to its commit, and that commit's tree; the reference and the commit are released
// on the way. The error is the library's message.
Result<HeadTree> head_tree(git_repository* repo);

// The ids of HEAD's commit and of its tree, read from the commit's text where HEAD names a
// commit (the library's parse of a whole commit refuses signatures git shows); false with the
// library's error set when HEAD names none.
bool head_commit(git_repository* repo, git_oid& commit, git_oid& tree);

// As git_tree_walk in pre-order: `visit(prefix, entry)` for every entry of `root` and of the
// folders below it, the prefix empty at the root and otherwise the folder's path and '/'; for a
// folder, `visit` answers whether to go through its entries. A folder that cannot be read ends
// the walk with the library's error.
template <class Visit>
int walk_tree(const git_tree* root, Visit visit) {
  struct Level {
    const git_tree* tree;
    TreePtr held;  // null for the root, which the caller holds
    size_t next;
    size_t prefix_len;  // the prefix before this folder's name was added
  };
  std::vector<Level> levels;
  levels.push_back(Level{root, nullptr, 0, 0});
  std::string prefix;
  while (!levels.empty()) {
    Level& level = levels.back();
    if (level.next == git_tree_entrycount(level.tree)) {
      prefix.resize(level.prefix_len);
      levels.pop_back();
      continue;
    }
    const git_tree_entry* entry = git_tree_entry_byindex(level.tree, level.next++);
    const bool enter = visit(std::string_view(prefix), entry);
    if (!enter || git_tree_entry_type(entry) != GIT_OBJECT_TREE) continue;
    git_tree* raw = nullptr;
    if (const int rc = git_tree_lookup(&raw, git_tree_owner(root), git_tree_entry_id(entry));
        rc < 0) {
      return rc;
    }
    const size_t mark = prefix.size();
    prefix.append(git_tree_entry_name(entry));
    prefix += '/';
    if (level.next == git_tree_entrycount(level.tree)) {
      // The folder's last entry: nothing of the folder is needed once its subfolder is open, so
      // the subfolder takes its place. A chain of folders of one entry each then holds one tree,
      // not one per folder (a tree 100,000 folders deep held 64 MB so).
      level.tree = raw;
      level.held.reset(raw);
      level.next = 0;
      continue;
    }
    levels.push_back(Level{raw, TreePtr(raw), 0, mark});
  }
  return 0;
}

// The entry at `path` ('/'-separated) below `root`, as git_tree_entry_bypath finds it, folder
// by folder: GIT_ENOTFOUND when a part is missing or empty, or a part before the last is not a
// folder; the library's error when a folder cannot be read.
int tree_entry_at(TreeEntryPtr& out, const git_tree* root, std::string_view path);

}  // namespace quarn::analyzer
