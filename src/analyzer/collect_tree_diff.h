#pragma once
// Comparison of two trees that never opens a subtree whose id is the same on both sides. It
// yields the deltas the library's tree-to-tree diff yields for the walk's options (type changes
// included, submodule updates ignored, no rename detection), in the same order.
#include <git2.h>

#include <cstdint>
#include <cstring>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "analyzer/collect_objects.h"

namespace quarn::analyzer {

struct TreeDelta {
  git_delta_t status = GIT_DELTA_UNMODIFIED;
  std::string path;
  uint32_t old_mode = 0;
  uint32_t new_mode = 0;
};

struct OidHash {
  size_t operator()(const git_oid& id) const {
    size_t h;
    std::memcpy(&h, id.id, sizeof h);
    return h;
  }
};
struct OidEqual {
  bool operator()(const git_oid& a, const git_oid& b) const { return git_oid_equal(&a, &b); }
};

using RawTree = std::shared_ptr<const std::string>;

// Raw tree objects by id, the most recently used kept: the trees of one commit are mostly the
// trees of a commit walked soon after.
class TreeCache {
 public:
  TreeCache(ObjectReader& reader, size_t capacity) : reader_(reader), capacity_(capacity) {}
  // Null with the library's error set when the tree cannot be read.
  RawTree get(const git_oid& id);

 private:
  using Order = std::list<git_oid>;
  struct Slot {
    RawTree tree;
    Order::iterator position;
  };
  ObjectReader& reader_;
  size_t capacity_;
  Order order_;  // most recent first
  std::unordered_map<git_oid, Slot, OidHash, OidEqual> slots_;
};

// Appends the deltas from `old_tree` to `new_tree` (either may be null: an empty tree). Returns
// a negative value with the library's error set when a subtree cannot be read or parsed.
int diff_trees(TreeCache& trees, const RawTree& old_tree, const RawTree& new_tree,
               std::vector<TreeDelta>& out);

// Whether rename detection could pair anything: a deleted or type-changed regular file on one
// side and an added or type-changed regular file on the other.
bool has_rename_candidates(const std::vector<TreeDelta>& deltas);

}  // namespace quarn::analyzer
