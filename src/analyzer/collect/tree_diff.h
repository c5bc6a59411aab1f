#pragma once
// Comparison of two trees that never opens a subtree whose id is the same on both sides. It
// yields the deltas the library's tree-to-tree diff yields for the walk's options (type changes
// included, submodule updates ignored, no rename detection), in the same order.
#include <git2.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analyzer/collect/objects.h"

namespace quarn::analyzer {

inline bool is_tree_mode(uint32_t mode) { return (mode & 0170000) == 0040000; }

struct RawEntry {
  uint32_t mode = 0;
  std::string_view name;
  const unsigned char* oid = nullptr;
};

// Git's order of the entries of one tree: a folder compares as if its name ended in '/'. Zero
// only for one name of one kind (folder or not).
inline int compare_tree_entries(const RawEntry& a, const RawEntry& b) {
  const size_t common = std::min(a.name.size(), b.name.size());
  const int cmp = std::memcmp(a.name.data(), b.name.data(), common);
  if (cmp) return cmp;
  const unsigned char ca = a.name.size() > common ? static_cast<unsigned char>(a.name[common])
                                                  : (is_tree_mode(a.mode) ? '/' : '\0');
  const unsigned char cb = b.name.size() > common ? static_cast<unsigned char>(b.name[common])
                                                  : (is_tree_mode(b.mode) ? '/' : '\0');
  if (ca != cb) return ca < cb ? -1 : 1;
  // Git writes no name with a '/' in it; a crafted "a/b" ties above with the folder "a", and is
  // still another entry, after it as its path would be.
  return a.name.size() < b.name.size() ? -1 : a.name.size() > b.name.size() ? 1 : 0;
}

// One tree's entries in stored order: "<octal mode> <name>\0<20-byte id>" each. It stops at an
// entry that cannot be read (broken) and, unless told to take any order, at one that does not
// sort after the one before it in git's order (unordered: a name twice, or a tree git did not
// write; the library reads such a tree sorted).
class EntryCursor {
 public:
  explicit EntryCursor(const ObjectBytes* data, bool any_order = false)
      : p_(data ? data->data() : nullptr),
        end_(data ? data->data() + data->size() : nullptr),
        any_order_(any_order) {
    advance();
  }
  bool done() const { return done_; }
  bool broken() const { return broken_; }
  bool unordered() const { return unordered_; }
  const RawEntry& entry() const { return entry_; }
  void advance() {
    if (p_ == end_) {
      done_ = true;
      return;
    }
    uint32_t mode = 0;
    const char* q = p_;
    while (q < end_ && *q >= '0' && *q <= '7') mode = mode * 8 + static_cast<uint32_t>(*q++ - '0');
    if (q == p_ || q >= end_ || *q != ' ') return fail();
    const char* name = ++q;
    const void* nul = std::memchr(q, '\0', static_cast<size_t>(end_ - q));
    if (!nul) return fail();
    q = static_cast<const char*>(nul);
    if (q == name || static_cast<size_t>(end_ - q - 1) < 20) return fail();
    const RawEntry previous = entry_;
    entry_.mode = mode;
    entry_.name = std::string_view(name, static_cast<size_t>(q - name));
    entry_.oid = reinterpret_cast<const unsigned char*>(q + 1);
    p_ = q + 1 + 20;
    if (!any_order_ && previous.oid && compare_tree_entries(previous, entry_) >= 0) {
      unordered_ = true;
      done_ = true;
    }
  }

 private:
  void fail() {
    broken_ = true;
    done_ = true;
  }
  const char* p_;
  const char* end_;
  bool any_order_;
  RawEntry entry_;
  bool done_ = false;
  bool broken_ = false;
  bool unordered_ = false;
};

struct TreeDelta {
  git_delta_t status = GIT_DELTA_UNMODIFIED;
  std::string path;
  uint32_t old_mode = 0;
  uint32_t new_mode = 0;
};

using RawTree = ObjectData;

// Raw tree objects by id: the trees of one commit are mostly the trees of a commit walked soon
// after. Each id has two possible slots; the one used longer ago makes way. Past a byte limit
// the older half goes: every worker has one, and the store's cache holds recent objects anyway.
class TreeCache {
 public:
  TreeCache(ObjectReader& reader, size_t slots) : reader_(reader), slots_(slots & ~size_t{1}) {}
  // Null with the library's error set when the tree cannot be read. Its entries are checked
  // only as they are walked (see malformed). A tree stored out of git's order is given sorted,
  // as the library reads it.
  RawTree get(const git_oid& id);
  // Sets the library's error for the malformed tree `id`; always returns -1.
  int malformed(const git_oid& id);
  // The same for a tree that names an entry twice; always returns -1.
  int unordered(const git_oid& id);

 private:
  struct Slot {
    git_oid id{};
    uint64_t stamp = 0;
    RawTree tree;
  };
  void shed();
  ObjectReader& reader_;
  std::vector<Slot> slots_;
  uint64_t clock_ = 0;
  size_t bytes_ = 0;
};

// Appends the deltas from `old_tree` to `new_tree` (either may be null: an empty tree); a
// submodule that points elsewhere counts as modified only with `submodules`. Returns a negative
// value with the library's error set when a subtree cannot be read or parsed.
int diff_trees(TreeCache& trees, const git_oid* old_id, const RawTree& old_tree,
               const git_oid& new_id, const RawTree& new_tree, std::vector<TreeDelta>& out,
               bool submodules = false);

// A folder of the base that one side of a merge removed or changed below, where the other side
// left it as it was. Nothing below it can conflict: what changed there matters to
// the merge only through that side's renames, and is compared only when they can matter.
struct OneSidedFolder {
  bool ours = false;  // the side that changed it
  std::string path;   // without a trailing '/'
  git_oid base{};
  bool on_side = false;  // false: the side removed it
  git_oid side{};
};

// The deltas from `base` to `ours` and from `base` to `theirs`, as diff_trees gives them with
// submodule updates, except below folders only one side changed: those are listed in `folders`.
// GIT_EAMBIGUOUS (no error set) where a side changed an entry named with a '/' (git writes
// none): its path may be a file's below a folder too, and no tree made of paths can hold it.
int diff_merge_sides(TreeCache& trees, const git_oid& base_id, const RawTree& base,
                     const git_oid& ours_id, const RawTree& ours, const git_oid& theirs_id,
                     const RawTree& theirs, std::vector<TreeDelta>& ours_out,
                     std::vector<TreeDelta>& theirs_out, std::vector<OneSidedFolder>& folders);

// Appends the deltas below a folder that diff_merge_sides left out, as diff_trees lists them;
// GIT_EAMBIGUOUS as there.
int diff_one_sided_folder(TreeCache& trees, const OneSidedFolder& folder,
                          std::vector<TreeDelta>& out);

// The tree holding only those of `paths` (sorted, unique) that `root` holds as files, links or
// submodules, with their modes and ids; its subtrees and itself are made in memory and handed
// to `reader`, where the library reads them like stored trees. A merge of such trees conflicts
// exactly where a merge of the whole trees does, when `paths` are all the paths either side
// changed; a diff of two such trees lists what the whole trees' diff lists at `paths`. Returns a
// negative value with the library's error set when a tree cannot be read, or, unless
// `any_kind`, holds at one of `paths` an entry of a kind git does not know (no merge of it is to
// be made; the library's diff reads one). `found`, when given (as long as `paths`), is marked
// at each path the tree holds.
int reduce_tree(TreeCache& trees, ObjectReader& reader, const RawTree& root,
                const std::vector<std::string_view>& paths, git_oid& out, bool any_kind = false,
                std::vector<bool>* found = nullptr);

// The id of the tree at `folder` ("a/b/", with its trailing '/') below the tree `root`, folder by
// folder: GIT_ENOTFOUND when a part is missing or not a folder; a negative value with the
// library's error set when a tree cannot be read.
int subtree_at(TreeCache& trees, const git_oid& root, std::string_view folder, git_oid& out);

// Whether rename detection could pair anything: a deleted or type-changed regular file on one
// side and an added or type-changed regular file on the other.
bool has_rename_candidates(const std::vector<TreeDelta>& deltas);

}  // namespace quarn::analyzer
