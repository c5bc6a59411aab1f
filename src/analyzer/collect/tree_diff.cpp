#include "analyzer/collect/tree_diff.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace quarn::analyzer {
namespace {

constexpr uint32_t kTypeMask = 0170000;
constexpr uint32_t kBlobType = 0100000;
constexpr uint32_t kGitlinkType = 0160000;
constexpr size_t kOidSize = 20;
// Per worker; the trees of the commits a worker meets next fit, and more only costs memory.
constexpr size_t kTreeCacheBytes = size_t{512} << 10;

git_oid to_oid(const unsigned char* raw) {
  git_oid id;
  std::memcpy(id.id, raw, kOidSize);
  return id;
}

class Differ {
 public:
  Differ(TreeCache& trees, std::vector<TreeDelta>& out, bool submodules)
      : trees_(trees), out_(out), submodules_(submodules) {}

  // Trees come with their ids, so that one that turns out malformed gets the library's words.
  int compare(const RawTree& old_tree, const git_oid* old_id, const RawTree& new_tree,
              const git_oid* new_id) {
    EntryCursor o(old_tree.get());
    EntryCursor n(new_tree.get());
    while (!o.done() || !n.done()) {
      const int cmp = o.done() ? 1 : n.done() ? -1 : compare_tree_entries(o.entry(), n.entry());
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
    if (o.broken()) return trees_.malformed(*old_id);
    if (n.broken()) return trees_.malformed(*new_id);
    return 0;
  }

  // Where the deltas emitted next lie: a folder path with its trailing '/', or empty.
  void set_prefix(std::string_view prefix) { prefix_.assign(prefix); }

  // Everything below an entry that only one side has.
  int one_side(const RawEntry& entry, git_delta_t status) {
    if (!is_tree_mode(entry.mode)) {
      emit(status, entry.name, status == GIT_DELTA_DELETED ? entry.mode : 0,
           status == GIT_DELTA_ADDED ? entry.mode : 0);
      return 0;
    }
    const git_oid id = to_oid(entry.oid);
    RawTree sub = trees_.get(id);
    if (!sub) return -1;
    return inside(entry.name, [&] {
      EntryCursor c(sub.get());
      for (; !c.done(); c.advance()) {
        if (int rc = one_side(c.entry(), status); rc < 0) return rc;
      }
      return c.broken() ? trees_.malformed(id) : 0;
    });
  }

  // An entry both sides have, of the same kind (two folders, or two files, links or
  // submodules).
  int both(const RawEntry& o, const RawEntry& n) {
    const bool same_id = std::memcmp(o.oid, n.oid, kOidSize) == 0;
    if (is_tree_mode(o.mode)) {
      if (same_id) return 0;
      const git_oid a_id = to_oid(o.oid);
      const git_oid b_id = to_oid(n.oid);
      RawTree a = trees_.get(a_id);
      if (!a) return -1;
      RawTree b = trees_.get(b_id);
      if (!b) return -1;
      return inside(o.name, [&] { return compare(a, &a_id, b, &b_id); });
    }
    if ((o.mode & kTypeMask) != (n.mode & kTypeMask)) {
      emit(GIT_DELTA_TYPECHANGE, n.name, o.mode, n.mode);
    } else if (same_id && o.mode == n.mode) {
      // unmodified
    } else if ((n.mode & kTypeMask) == kGitlinkType && !submodules_) {
      // submodule updates are not changes of this repository
    } else {
      emit(GIT_DELTA_MODIFIED, n.name, o.mode, n.mode);
    }
    return 0;
  }

 private:
  template <class F>
  int inside(std::string_view folder, F&& body) {
    const size_t mark = prefix_.size();
    prefix_.append(folder);
    prefix_ += '/';
    const int rc = body();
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

  TreeCache& trees_;
  std::vector<TreeDelta>& out_;
  bool submodules_;
  std::string prefix_;
};

}  // namespace

RawTree TreeCache::get(const git_oid& id) {
  uint64_t h;
  std::memcpy(&h, id.id, sizeof h);
  const size_t first = h % slots_.size() & ~size_t{1};
  Slot* a = &slots_[first];
  Slot* b = &slots_[first + 1];
  for (Slot* s : {a, b}) {
    if (s->tree && git_oid_equal(&s->id, &id)) {
      s->stamp = ++clock_;
      return s->tree;
    }
  }
  RawTree tree = reader_.read(id, GIT_OBJECT_TREE);
  if (!tree) return nullptr;
  Slot* victim = !a->tree ? a : !b->tree ? b : (a->stamp <= b->stamp ? a : b);
  if (victim->tree) bytes_ -= victim->tree->size();
  victim->id = id;
  victim->stamp = ++clock_;
  victim->tree = tree;
  bytes_ += tree->size();
  if (bytes_ > kTreeCacheBytes) shed();
  return tree;
}

void TreeCache::shed() {
  std::vector<uint64_t> stamps;
  for (const Slot& s : slots_) {
    if (s.tree) stamps.push_back(s.stamp);
  }
  if (stamps.empty()) return;
  auto middle = stamps.begin() + static_cast<std::ptrdiff_t>(stamps.size() / 2);
  std::nth_element(stamps.begin(), middle, stamps.end());
  const uint64_t keep_from = *middle;
  for (Slot& s : slots_) {
    if (s.tree && s.stamp < keep_from) {
      bytes_ -= s.tree->size();
      s.tree.reset();
    }
  }
}

int TreeCache::malformed(const git_oid& id) {
  if (!reader_.library_error(id, GIT_OBJECT_TREE)) {
    git_error_set_str(GIT_ERROR_OBJECT, "failed to parse tree: malformed entry");
  }
  return -1;
}

int diff_trees(TreeCache& trees, const git_oid* old_id, const RawTree& old_tree,
               const git_oid& new_id, const RawTree& new_tree, std::vector<TreeDelta>& out,
               bool submodules) {
  Differ differ(trees, out, submodules);
  return differ.compare(old_tree, old_id, new_tree, &new_id);
}

namespace {

// The two sides of a merge compared with its base at once. Where one side left a folder as it
// was in the base, the other side's changes below it are noted as a folder, not listed.
class ThreeWay {
 public:
  ThreeWay(TreeCache& trees, std::vector<TreeDelta>& ours, std::vector<TreeDelta>& theirs,
           std::vector<OneSidedFolder>& folders)
      : trees_(trees), ours_(trees, ours, true), theirs_(trees, theirs, true), folders_(folders) {}

  int compare(const RawTree& base, const git_oid& base_id, const RawTree& ours,
              const git_oid& ours_id, const RawTree& theirs, const git_oid& theirs_id) {
    EntryCursor b(base.get());
    EntryCursor o(ours.get());
    EntryCursor t(theirs.get());
    while (!b.done() || !o.done() || !t.done()) {
      // The entries of the smallest key in git's order; a folder and a file of one name are
      // two keys.
      const RawEntry* key = nullptr;
      for (EntryCursor* c : {&b, &o, &t}) {
        if (!c->done() && (!key || compare_tree_entries(c->entry(), *key) < 0)) key = &c->entry();
      }
      const RawEntry k = *key;
      const auto at = [&k](EntryCursor& c) {
        return !c.done() && compare_tree_entries(c.entry(), k) == 0 ? &c.entry() : nullptr;
      };
      const RawEntry* eb = at(b);
      const RawEntry* eo = at(o);
      const RawEntry* et = at(t);
      if (const int rc = entry(eb, eo, et); rc < 0) return rc;
      for (EntryCursor* c : {&b, &o, &t}) {
        if (!c->done() && compare_tree_entries(c->entry(), k) == 0) c->advance();
      }
    }
    if (b.broken()) return trees_.malformed(base_id);
    if (o.broken()) return trees_.malformed(ours_id);
    if (t.broken()) return trees_.malformed(theirs_id);
    return 0;
  }

 private:
  static bool same(const RawEntry* a, const RawEntry* b) {
    if (!a || !b) return a == b;
    return a->mode == b->mode && std::memcmp(a->oid, b->oid, kOidSize) == 0;
  }

  int entry(const RawEntry* eb, const RawEntry* eo, const RawEntry* et) {
    const bool ours_changed = !same(eb, eo);
    const bool theirs_changed = !same(eb, et);
    if (!ours_changed && !theirs_changed) return 0;
    const RawEntry* any = eb ? eb : eo ? eo : et;
    const bool folder = is_tree_mode(any->mode);
    // A folder the base holds and one side kept as it was: no file of the folder's name can sit
    // beside it on any side, so nothing the other side did there can meet it.
    if (folder && eb && ours_changed != theirs_changed) {
      note_folder(ours_changed, any->name, eb, ours_changed ? eo : et);
      return 0;
    }
    if (folder && eb && eo && et) {
      const git_oid b_id = to_oid(eb->oid);
      const git_oid o_id = to_oid(eo->oid);
      const git_oid t_id = to_oid(et->oid);
      RawTree b = trees_.get(b_id);
      if (!b) return -1;
      RawTree o = trees_.get(o_id);
      if (!o) return -1;
      RawTree t = trees_.get(t_id);
      if (!t) return -1;
      const size_t mark = prefix_.size();
      prefix_.append(any->name);
      prefix_ += '/';
      const int rc = compare(b, b_id, o, o_id, t, t_id);
      prefix_.resize(mark);
      return rc;
    }
    if (ours_changed) {
      if (const int rc = side(ours_, eb, eo); rc < 0) return rc;
    }
    return theirs_changed ? side(theirs_, eb, et) : 0;
  }

  // One side's deltas at an entry, as a diff of the side with the base lists them.
  int side(Differ& differ, const RawEntry* eb, const RawEntry* es) {
    differ.set_prefix(prefix_);
    if (eb && es) return differ.both(*eb, *es);
    return eb ? differ.one_side(*eb, GIT_DELTA_DELETED) : differ.one_side(*es, GIT_DELTA_ADDED);
  }

  void note_folder(bool ours, std::string_view name, const RawEntry* base, const RawEntry* side) {
    OneSidedFolder f;
    f.ours = ours;
    f.path = prefix_;
    f.path.append(name);
    f.base = to_oid(base->oid);
    f.on_side = side != nullptr;
    if (side) f.side = to_oid(side->oid);
    folders_.push_back(std::move(f));
  }

  TreeCache& trees_;
  Differ ours_;
  Differ theirs_;
  std::vector<OneSidedFolder>& folders_;
  std::string prefix_;
};

}  // namespace

int diff_merge_sides(TreeCache& trees, const git_oid& base_id, const RawTree& base,
                     const git_oid& ours_id, const RawTree& ours, const git_oid& theirs_id,
                     const RawTree& theirs, std::vector<TreeDelta>& ours_out,
                     std::vector<TreeDelta>& theirs_out, std::vector<OneSidedFolder>& folders) {
  ThreeWay three(trees, ours_out, theirs_out, folders);
  return three.compare(base, base_id, ours, ours_id, theirs, theirs_id);
}

int diff_one_sided_folder(TreeCache& trees, const OneSidedFolder& folder,
                          std::vector<TreeDelta>& out) {
  Differ differ(trees, out, true);
  RawTree base = trees.get(folder.base);
  if (!base) return -1;
  RawTree side;
  if (folder.on_side && !(side = trees.get(folder.side))) return -1;
  differ.set_prefix(folder.path + "/");
  return differ.compare(base, &folder.base, side, folder.on_side ? &folder.side : nullptr);
}

namespace {

// Writes the tree made of the entries of `tree` that the sorted `paths` name (relative to
// it; a path continues below a folder after its first '/'), and hands it to `reader`. Returns
// 1, or 0 when the tree made is empty, or -1.
int reduce_folder(TreeCache& trees, ObjectReader& reader, const RawTree& tree,
                  const git_oid* tree_id, const std::string_view* paths, size_t count, size_t skip,
                  git_oid& out) {
  std::string text;
  char mode[16];
  auto append = [&](uint32_t entry_mode, std::string_view name, const unsigned char* id) {
    const int n = std::snprintf(mode, sizeof mode, "%o ", entry_mode);
    text.append(mode, static_cast<size_t>(n));
    text.append(name);
    text.push_back('\0');
    text.append(reinterpret_cast<const char*>(id), kOidSize);
  };
  EntryCursor cursor(tree.get());
  size_t i = 0;
  while (i < count) {
    const std::string_view rest = paths[i].substr(skip);
    const size_t slash = rest.find('/');
    RawEntry key;
    key.name = rest.substr(0, slash);
    key.mode = slash == std::string_view::npos ? 0 : GIT_FILEMODE_TREE;
    // The paths that continue below this folder are the ones that follow with its name.
    size_t group = 1;
    if (slash != std::string_view::npos) {
      while (i + group < count) {
        const std::string_view next = paths[i + group].substr(skip);
        if (next.size() <= slash || next.compare(0, slash + 1, rest.substr(0, slash + 1)) != 0) {
          break;
        }
        ++group;
      }
    }
    while (!cursor.done() && compare_tree_entries(cursor.entry(), key) < 0) cursor.advance();
    if (!cursor.done() && compare_tree_entries(cursor.entry(), key) == 0) {
      const RawEntry& entry = cursor.entry();
      if (slash == std::string_view::npos) {
        append(entry.mode, entry.name, entry.oid);
      } else {
        const git_oid sub_id = to_oid(entry.oid);
        RawTree sub = trees.get(sub_id);
        if (!sub) return -1;
        git_oid made;
        const int rc =
            reduce_folder(trees, reader, sub, &sub_id, paths + i, group, skip + slash + 1, made);
        if (rc < 0) return rc;
        if (rc > 0) append(GIT_FILEMODE_TREE, entry.name, made.id);  // no empty folders
      }
    }
    i += group;
  }
  if (cursor.broken() && tree_id) return trees.malformed(*tree_id);
  const int entries = text.empty() ? 0 : 1;
  git_odb_hash(&out, text.data(), text.size(), GIT_OBJECT_TREE);
  reader.add_made(out, GIT_OBJECT_TREE, std::make_shared<ObjectBytes>(text));
  return entries;
}

}  // namespace

int reduce_tree(TreeCache& trees, ObjectReader& reader, const RawTree& root,
                const std::vector<std::string_view>& paths, git_oid& out) {
  return reduce_folder(trees, reader, root, nullptr, paths.data(), paths.size(), 0, out) < 0 ? -1
                                                                                             : 0;
}

bool has_rename_candidates(const std::vector<TreeDelta>& deltas) {
  bool source = false;
  bool target = false;
  for (const TreeDelta& d : deltas) {
    const bool old_blob = (d.old_mode & kTypeMask) == kBlobType;
    const bool new_blob = (d.new_mode & kTypeMask) == kBlobType;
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
