#pragma once
// Comparison of two trees that never opens a subtree whose id is the same on both sides. It
// yields the deltas the library's tree-to-tree diff yields for the walk's options (type changes
// included, submodule updates ignored, no rename detection), in the same order.
#include <git2.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "analyzer/collect_objects.h"

namespace quarn::analyzer {

struct TreeDelta {
  git_delta_t status = GIT_DELTA_UNMODIFIED;
  std::string path;
  uint32_t old_mode = 0;
  uint32_t new_mode = 0;
};

using RawTree = ObjectData;

// Raw tree objects by id: the trees of one commit are mostly the trees of a commit walked soon
// after. Each id has two possible slots; the one used longer ago makes way.
class TreeCache {
 public:
  TreeCache(ObjectReader& reader, size_t slots) : reader_(reader), slots_(slots & ~size_t{1}) {}
  // Null with the library's error set when the tree cannot be read or parsed.
  RawTree get(const git_oid& id);

 private:
  struct Slot {
    git_oid id{};
    uint64_t stamp = 0;
    RawTree tree;
  };
  ObjectReader& reader_;
  std::vector<Slot> slots_;
  uint64_t clock_ = 0;
};

// Appends the deltas from `old_tree` to `new_tree` (either may be null: an empty tree). Returns
// a negative value with the library's error set when a subtree cannot be read or parsed.
int diff_trees(TreeCache& trees, const RawTree& old_tree, const RawTree& new_tree,
               std::vector<TreeDelta>& out);

// Whether rename detection could pair anything: a deleted or type-changed regular file on one
// side and an added or type-changed regular file on the other.
bool has_rename_candidates(const std::vector<TreeDelta>& deltas);

}  // namespace quarn::analyzer
