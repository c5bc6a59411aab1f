/*
 * Compares two trees by merging their raw entry lists, recursing into folders in place so that
 * deltas come out in tree order. A cursor parses one entry at a time out of the tree's own bytes,
 * and the differ advances whichever side holds the smaller entry, or both when they are equal.
 * Subtrees come through the cache, which checks a tree in full before keeping it. The folder path
 * is one shared string that grows and shrinks with the recursion. A final helper scans finished
 * deltas for possible renames.
 */
#include "analyzer/collect_tree_diff.h"

#include <string_view>

namespace quarn::analyzer {
namespace {

constexpr uint32_t kTypeMask = 0170000;
constexpr uint32_t kTreeType = 0040000;
constexpr uint32_t kBlobType = 0100000;
constexpr uint32_t kGitlinkType = 0160000;
constexpr size_t kOidSize = 20;

bool is_tree(uint32_t mode) { return (mode & kTypeMask) == kTreeType; }

// The name and id point into the tree's string, so an entry is valid only while that string lives.
struct RawEntry {
  uint32_t mode = 0;
  std::string_view name;
  const unsigned char* oid = nullptr;
};

// One tree's entries in stored order: "<octal mode> <name>\0<20-byte id>" each.
class EntryCursor {
 public:
  // Parses the first entry at once, so entry() may be read whenever done() is false. A null tree
  // gives two null pointers, which compare equal and end the walk as an empty tree does.
  explicit EntryCursor(const std::string* data)
      : p_(data ? data->data() : nullptr), end_(data ? data->data() + data->size() : nullptr) {
    advance();
  }
  bool done() const { return done_; }
  bool broken() const { return broken_; }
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
    // An empty name or a cut-off id is malformed. For "100644 a", a NUL and 20 id bytes, 29 in
    // all, the NUL is at index 8 and exactly 20 bytes remain after it.
    if (q == name || static_cast<size_t>(end_ - q - 1) < kOidSize) return fail();
    entry_.mode = mode;
    entry_.name = std::string_view(name, static_cast<size_t>(q - name));
    entry_.oid = reinterpret_cast<const unsigned char*>(q + 1);
    p_ = q + 1 + kOidSize;
  }

 private:
  // Setting done as well ends every loop over the cursor, so callers must ask broken() afterwards
  // to tell damage from a normal end.
  void fail() {
    broken_ = true;
    done_ = true;
  }
  const char* p_;
  const char* end_;
  RawEntry entry_;
  bool done_ = false;
  bool broken_ = false;
};

// Git's order of the entries of one tree: a folder compares as if its name ended in '/'.
int compare_entries(const RawEntry& a, const RawEntry& b) {
  const size_t common = std::min(a.name.size(), b.name.size());
  const int cmp = std::memcmp(a.name.data(), b.name.data(), common);
  if (cmp) return cmp;
  // File "a.c" sorts before folder "a", since '.' is below '/'. File "a" and folder "a" also
  // differ ('\0' against '/'), so replacing one with the other gives a deletion and additions, not
  // a type change.
  const unsigned char ca = a.name.size() > common ? static_cast<unsigned char>(a.name[common])
                                                  : (is_tree(a.mode) ? '/' : '\0');
  const unsigned char cb = b.name.size() > common ? static_cast<unsigned char>(b.name[common])
                                                  : (is_tree(b.mode) ? '/' : '\0');
  return ca < cb ? -1 : ca > cb ? 1 : 0;
}

git_oid to_oid(const unsigned char* raw) {
  git_oid id;
  std::memcpy(id.id, raw, kOidSize);
  return id;
}

class Differ {
 public:
  Differ(TreeCache& trees, std::vector<TreeDelta>& out) : trees_(trees), out_(out) {}

  int compare(const RawTree& old_tree, const RawTree& new_tree) {
    EntryCursor o(old_tree.get());
    EntryCursor n(new_tree.get());
    while (!o.done() || !n.done()) {
      // An exhausted side counts as the larger, so the rest of the other is reported as deleted or
      // added.
      const int cmp = o.done() ? 1 : n.done() ? -1 : compare_entries(o.entry(), n.entry());
      int rc = 0;
      if (cmp < 0) {
        rc = one_side(o.entry(), GIT_DELTA_DELETED);
        o.advance();
      } else if (cmp > 0) {
        rc = one_side(n.entry(), GIT_DELTA_ADDED);
        n.advance();
      } else {
        rc = both(o.entry(), n.entry());
        o.advance();
        n.advance();
      }
      if (rc < 0) return rc;
    }
    // A broken side also looks exhausted, so `out` may already hold deltas when this error is
    // returned.
    if (o.broken() || n.broken()) return parse_error();
    return 0;
  }

 private:
  static int parse_error() {
    git_error_set_str(GIT_ERROR_OBJECT, "failed to parse tree: malformed entry");
    return -1;
  }

  template <class F>
  int inside(std::string_view folder, F&& body) {
    const size_t mark = prefix_.size();
    prefix_.append(folder);
    prefix_ += '/';
    const int rc = body();
    // Restored on failure too. With "src/" and folder "lib", the body sees "src/lib/" and the
    // caller gets "src/" back.
    prefix_.resize(mark);
    return rc;
  }

  void emit(git_delta_t status, std::string_view name, uint32_t old_mode, uint32_t new_mode) {
    TreeDelta d;
    d.status = status;
    d.path.reserve(prefix_.size() + name.size());
    d.path.append(prefix_).append(name);
    d.old_mode = old_mode;
    d.new_mode = new_mode;
    out_.push_back(std::move(d));
  }

  // Everything below an entry that only one side has.
  int one_side(const RawEntry& entry, git_delta_t status) {
    if (!is_tree(entry.mode)) {
      emit(status, entry.name, status == GIT_DELTA_DELETED ? entry.mode : 0,
           status == GIT_DELTA_ADDED ? entry.mode : 0);
      return 0;
    }
    // Holding this pointer keeps the entries' bytes alive even if deeper lookups evict the tree
    // from the cache.
    RawTree sub = trees_.get(to_oid(entry.oid));
    if (!sub) return -1;
    return inside(entry.name, [&] {
      for (EntryCursor c(sub.get()); !c.done(); c.advance()) {
        if (int rc = one_side(c.entry(), status); rc < 0) return rc;
      }
      return EntryCursor(sub.get()).broken() ? parse_error() : 0;
    });
  }

  int both(const RawEntry& o, const RawEntry& n) {
    const bool same_id = std::memcmp(o.oid, n.oid, kOidSize) == 0;
    if (is_tree(o.mode)) {  // equal keys: both are folders
      if (same_id) return 0;
      RawTree a = trees_.get(to_oid(o.oid));
      if (!a) return -1;
      RawTree b = trees_.get(to_oid(n.oid));
      if (!b) return -1;
      return inside(o.name, [&] { return compare(a, b); });
    }
    // Only the type bits count here: 100644 to 120000 is a type change, while 100644 to 100755
    // falls through to modified, even with the same id.
    if ((o.mode & kTypeMask) != (n.mode & kTypeMask)) {
      emit(GIT_DELTA_TYPECHANGE, n.name, o.mode, n.mode);
    } else if (same_id && o.mode == n.mode) {
      // unmodified
    } else if ((n.mode & kTypeMask) == kGitlinkType) {
      // submodule updates are not changes of this repository
    } else {
      emit(GIT_DELTA_MODIFIED, n.name, o.mode, n.mode);
    }
    return 0;
  }

  TreeCache& trees_;
  std::vector<TreeDelta>& out_;
  std::string prefix_;
};

}  // namespace

RawTree TreeCache::get(const git_oid& id) {
  auto it = slots_.find(id);
  if (it != slots_.end()) {
    // Splicing moves the node without invalidating iterators, so the slot's stored position stays
    // right.
    order_.splice(order_.begin(), order_, it->second.position);
    return it->second.tree;
  }
  RawTree tree = reader_.read(id, GIT_OBJECT_TREE);
  if (!tree) return nullptr;
  EntryCursor check(tree.get());
  while (!check.done()) check.advance();
  if (check.broken()) {
    if (!reader_.library_error(id, GIT_OBJECT_TREE)) {
      git_error_set_str(GIT_ERROR_OBJECT, "failed to parse tree");
    }
    return nullptr;
  }
  // Evicts the least recently used tree before inserting. With capacity 0 the newest tree is still
  // kept, because an empty list has nothing to evict.
  if (slots_.size() >= capacity_ && !order_.empty()) {
    // The map entry goes first, as its key is read from the list node that the next line destroys.
    slots_.erase(order_.back());
    order_.pop_back();
  }
  order_.push_front(id);
  slots_.emplace(id, Slot{tree, order_.begin()});
  return tree;
}

int diff_trees(TreeCache& trees, const RawTree& old_tree, const RawTree& new_tree,
               std::vector<TreeDelta>& out) {
  Differ differ(trees, out);
  return differ.compare(old_tree, new_tree);
}

bool has_rename_candidates(const std::vector<TreeDelta>& deltas) {
  bool source = false;
  bool target = false;
  for (const TreeDelta& d : deltas) {
    const bool old_blob = (d.old_mode & kTypeMask) == kBlobType;
    const bool new_blob = (d.new_mode & kTypeMask) == kBlobType;
    if (d.status == GIT_DELTA_DELETED && old_blob) source = true;
    if (d.status == GIT_DELTA_ADDED && new_blob) target = true;
    // The two types differ, so one such delta can fill only one side: 100644 to 120000 gives a
    // source and still needs a target from another delta.
    if (d.status == GIT_DELTA_TYPECHANGE) {
      source = source || old_blob;
      target = target || new_blob;
    }
    if (source && target) return true;
  }
  return false;
}

}  // namespace quarn::analyzer
