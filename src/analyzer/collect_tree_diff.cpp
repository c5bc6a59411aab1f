#include "analyzer/collect_tree_diff.h"

#include <cstring>

namespace quarn::analyzer {
namespace {

constexpr uint32_t kTypeMask = 0170000;
constexpr uint32_t kBlob = 0100000;
constexpr uint32_t kGitlink = 0160000;

bool is_tree(uint32_t mode) { return mode == GIT_FILEMODE_TREE; }

// Git's order of the entries of one tree: a folder compares as if its name ended in '/'.
int compare_entries(const git_tree_entry* a, const git_tree_entry* b) {
  const char* na = git_tree_entry_name(a);
  const char* nb = git_tree_entry_name(b);
  const size_t la = std::strlen(na);
  const size_t lb = std::strlen(nb);
  const size_t common = la < lb ? la : lb;
  const int cmp = std::memcmp(na, nb, common);
  if (cmp) return cmp;
  const unsigned char ca =
      la > common ? static_cast<unsigned char>(na[common])
                  : (is_tree(git_tree_entry_filemode_raw(a)) ? '/' : '\0');
  const unsigned char cb =
      lb > common ? static_cast<unsigned char>(nb[common])
                  : (is_tree(git_tree_entry_filemode_raw(b)) ? '/' : '\0');
  return ca < cb ? -1 : ca > cb ? 1 : 0;
}

class Differ {
 public:
  Differ(TreeCache& trees, std::vector<TreeDelta>& out) : trees_(trees), out_(out) {}

  int compare(const git_tree* old_tree, const git_tree* new_tree) {
    const size_t no = old_tree ? git_tree_entrycount(old_tree) : 0;
    const size_t nn = new_tree ? git_tree_entrycount(new_tree) : 0;
    size_t i = 0;
    size_t j = 0;
    while (i < no || j < nn) {
      const git_tree_entry* o = i < no ? git_tree_entry_byindex(old_tree, i) : nullptr;
      const git_tree_entry* n = j < nn ? git_tree_entry_byindex(new_tree, j) : nullptr;
      const int cmp = !o ? 1 : !n ? -1 : compare_entries(o, n);
      int rc = 0;
      if (cmp < 0) {
        rc = one_side(o, GIT_DELTA_DELETED);
        ++i;
      } else if (cmp > 0) {
        rc = one_side(n, GIT_DELTA_ADDED);
        ++j;
      } else {
        rc = both(o, n);
        ++i;
        ++j;
      }
      if (rc < 0) return rc;
    }
    return 0;
  }

 private:
  // Enters a folder's name into the path for the duration of a call.
  template <class F>
  int inside(const git_tree_entry* folder, F&& body) {
    const size_t mark = prefix_.size();
    prefix_ += git_tree_entry_name(folder);
    prefix_ += '/';
    const int rc = body();
    prefix_.resize(mark);
    return rc;
  }

  void emit(git_delta_t status, const git_tree_entry* entry, uint32_t old_mode,
            uint32_t new_mode) {
    TreeDelta d;
    d.status = status;
    d.path = prefix_ + git_tree_entry_name(entry);
    d.old_mode = old_mode;
    d.new_mode = new_mode;
    out_.push_back(std::move(d));
  }

  // Everything below an entry that only one side has.
  int one_side(const git_tree_entry* entry, git_delta_t status) {
    const uint32_t mode = git_tree_entry_filemode_raw(entry);
    if (!is_tree(mode)) {
      emit(status, entry, status == GIT_DELTA_DELETED ? mode : 0,
           status == GIT_DELTA_ADDED ? mode : 0);
      return 0;
    }
    TreePtr sub = trees_.get(*git_tree_entry_id(entry));
    if (!sub) return -1;
    return inside(entry, [&] {
      const size_t n = git_tree_entrycount(sub.get());
      for (size_t k = 0; k < n; ++k) {
        if (int rc = one_side(git_tree_entry_byindex(sub.get(), k), status); rc < 0) return rc;
      }
      return 0;
    });
  }

  int both(const git_tree_entry* o, const git_tree_entry* n) {
    const uint32_t om = git_tree_entry_filemode_raw(o);
    const uint32_t nm = git_tree_entry_filemode_raw(n);
    const bool same_id = git_oid_equal(git_tree_entry_id(o), git_tree_entry_id(n));
    if (is_tree(om)) {  // both are folders: equal keys imply equal kinds
      if (same_id) return 0;
      TreePtr a = trees_.get(*git_tree_entry_id(o));
      if (!a) return -1;
      TreePtr b = trees_.get(*git_tree_entry_id(n));
      if (!b) return -1;
      return inside(o, [&] { return compare(a.get(), b.get()); });
    }
    if ((om & kTypeMask) != (nm & kTypeMask)) {
      emit(GIT_DELTA_TYPECHANGE, n, om, nm);
    } else if (same_id && om == nm) {
      // unmodified
    } else if ((nm & kTypeMask) == kGitlink) {
      // submodule updates are not changes of this repository
    } else {
      emit(GIT_DELTA_MODIFIED, n, om, nm);
    }
    return 0;
  }

  TreeCache& trees_;
  std::vector<TreeDelta>& out_;
  std::string prefix_;
};

}  // namespace

TreePtr TreeCache::get(const git_oid& id) {
  git_tree* raw = nullptr;
  auto it = slots_.find(id);
  if (it != slots_.end()) {
    order_.splice(order_.begin(), order_, it->second.position);
    if (git_tree_dup(&raw, it->second.tree.get()) < 0) return nullptr;
    return TreePtr(raw);
  }
  if (git_tree_lookup(&raw, repo_, &id) < 0) return nullptr;
  if (slots_.size() >= capacity_ && !order_.empty()) {
    slots_.erase(order_.back());
    order_.pop_back();
  }
  order_.push_front(id);
  slots_.emplace(id, Slot{TreePtr(raw), order_.begin()});
  git_tree* mine = nullptr;
  if (git_tree_dup(&mine, raw) < 0) return nullptr;
  return TreePtr(mine);
}

int diff_trees(TreeCache& trees, const git_tree* old_tree, const git_tree* new_tree,
               std::vector<TreeDelta>& out) {
  Differ differ(trees, out);
  return differ.compare(old_tree, new_tree);
}

bool has_rename_candidates(const std::vector<TreeDelta>& deltas) {
  bool source = false;
  bool target = false;
  for (const TreeDelta& d : deltas) {
    const bool old_blob = (d.old_mode & kTypeMask) == kBlob;
    const bool new_blob = (d.new_mode & kTypeMask) == kBlob;
    if (d.status == GIT_DELTA_DELETED && old_blob) source = true;
    if (d.status == GIT_DELTA_ADDED && new_blob) target = true;
    if (d.status == GIT_DELTA_TYPECHANGE) {
      source = source || old_blob;
      target = target || new_blob;
    }
    if (source && target) return true;
  }
  return false;
}

}  // namespace quarn::analyzer
