#include "analyzer/collect/tree_diff.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>

#include "analyzer/tree_walk.h"

namespace quarn::analyzer {
namespace {

constexpr uint32_t kTypeMask = 0170000;
constexpr uint32_t kBlobType = 0100000;
constexpr uint32_t kLinkType = 0120000;
constexpr uint32_t kGitlinkType = 0160000;
constexpr size_t kOidSize = 20;
// Per worker; the trees of the commits a worker meets next fit, and more only costs memory.
constexpr size_t kTreeCacheBytes = size_t{512} << 10;

bool has_slash(std::string_view name) { return name.find('/') != std::string_view::npos; }

git_oid to_oid(const unsigned char* raw) {
  git_oid id;
  std::memcpy(id.id, raw, kOidSize);
  return id;
}

// One folder being compared: both sides' entries, or, for a folder only one side has, that
// side's entries under `status`. The trees are held, so the cursors and entries stay valid.
struct DiffFrame {
  DiffFrame(RawTree a_tree, const git_oid* a, RawTree b_tree, const git_oid* b, git_delta_t s,
            size_t mark)
      : a(std::move(a_tree)),
        b(std::move(b_tree)),
        a_id(a ? *a : git_oid{}),
        b_id(b ? *b : git_oid{}),
        has_a_id(a != nullptr),
        has_b_id(b != nullptr),
        ca(this->a.get()),
        cb(this->b.get()),
        status(s),
        prefix_len(mark) {}
  RawTree a;  // the old side, or the only one
  RawTree b;  // the new side
  git_oid a_id;
  git_oid b_id;
  bool has_a_id;
  bool has_b_id;
  EntryCursor ca;
  EntryCursor cb;
  git_delta_t status;  // GIT_DELTA_UNMODIFIED for two sides
  size_t prefix_len;   // the prefix before this folder's name was added
};

// Compares trees folder by folder on a stack of its own, never one call deeper per folder: a
// tree thousands of folders deep costs memory for its path, not the worker's stack. With
// `refuse_slash_names` it stops with GIT_EAMBIGUOUS at a changed entry named with a '/'.
class Differ {
 public:
  Differ(TreeCache& trees, std::vector<TreeDelta>& out, bool submodules,
         bool refuse_slash_names = false)
      : trees_(trees),
        out_(out),
        submodules_(submodules),
        refuse_slash_names_(refuse_slash_names) {}

  // Trees come with their ids, so that one that turns out malformed gets the library's words.
  int compare(const RawTree& old_tree, const git_oid* old_id, const RawTree& new_tree,
              const git_oid* new_id) {
    frames_.emplace_back(old_tree, old_id, new_tree, new_id, GIT_DELTA_UNMODIFIED, prefix_.size());
    if (!enter(frames_.back())) return fail();
    return run();
  }

  // Where the deltas emitted next lie: a folder path with its trailing '/', or empty.
  void set_prefix(std::string_view prefix) { prefix_.assign(prefix); }

  // Everything below an entry that only one side has.
  int one_side(const RawEntry& entry, git_delta_t status) {
    const int rc = enter_one_side(entry, status);
    return rc < 0 ? rc : run();
  }

  // An entry both sides have, of the same kind (two folders, or two files, links or
  // submodules).
  int both(const RawEntry& o, const RawEntry& n) {
    const int rc = enter_both(o, n);
    return rc < 0 ? rc : run();
  }

 private:
  int run() {
    while (!frames_.empty()) {
      DiffFrame& f = frames_.back();
      int rc = 0;
      if (f.ca.done() && f.cb.done()) {
        rc = f.ca.broken()      ? trees_.malformed(f.a_id)
             : f.cb.broken()    ? trees_.malformed(f.b_id)
             : f.ca.unordered() ? trees_.unordered(f.a_id)
             : f.cb.unordered() ? trees_.unordered(f.b_id)
                                : 0;
        prefix_.resize(f.prefix_len);
        leave(f);
        frames_.pop_back();
      } else if (f.status != GIT_DELTA_UNMODIFIED) {
        const RawEntry e = f.ca.entry();
        f.ca.advance();
        rc = enter_one_side(e, f.status);
      } else {
        EntryCursor& o = f.ca;
        EntryCursor& n = f.cb;
        const int cmp = o.done() ? 1 : n.done() ? -1 : compare_tree_entries(o.entry(), n.entry());
        if (cmp < 0) {
          const RawEntry e = o.entry();
          o.advance();
          rc = enter_one_side(e, GIT_DELTA_DELETED);
        } else if (cmp > 0) {
          const RawEntry e = n.entry();
          n.advance();
          rc = enter_one_side(e, GIT_DELTA_ADDED);
        } else {
          const RawEntry eo = o.entry();
          const RawEntry en = n.entry();
          o.advance();
          n.advance();
          rc = enter_both(eo, en);
        }
      }
      if (rc < 0) {
        fail();
        return rc;
      }
    }
    return 0;
  }

  // Drops the walk after a failure.
  int fail() {
    if (!frames_.empty()) prefix_.resize(frames_.front().prefix_len);
    frames_.clear();
    old_side_.clear();
    new_side_.clear();
    return -1;
  }

  // The sides of a frame just opened, each in the trees its side is inside: false when one of
  // them holds itself. An added folder's tree is the new side's, though it is held as `a`.
  bool enter(const DiffFrame& f) {
    OpenTrees& a_side = f.status == GIT_DELTA_ADDED ? new_side_ : old_side_;
    return (!f.has_a_id || a_side.enter(f.a_id)) && (!f.has_b_id || new_side_.enter(f.b_id));
  }
  void leave(const DiffFrame& f) {
    if (f.has_a_id) (f.status == GIT_DELTA_ADDED ? new_side_ : old_side_).leave(f.a_id);
    if (f.has_b_id) new_side_.leave(f.b_id);
  }

  // Emits the entry, or opens the folder for run() to go through.
  int enter_one_side(const RawEntry& entry, git_delta_t status) {
    if (refuse_slash_names_ && has_slash(entry.name)) return GIT_EAMBIGUOUS;
    if (!is_tree_mode(entry.mode)) {
      emit(status, entry.name, status == GIT_DELTA_DELETED ? entry.mode : 0,
           status == GIT_DELTA_ADDED ? entry.mode : 0);
      return 0;
    }
    const git_oid id = to_oid(entry.oid);
    RawTree sub = trees_.get(id);
    if (!sub) return -1;
    return open_folder(entry.name, std::move(sub), &id, nullptr, nullptr, status);
  }

  int enter_both(const RawEntry& o, const RawEntry& n) {
    const bool same_id = std::memcmp(o.oid, n.oid, kOidSize) == 0;
    if (refuse_slash_names_ && !(same_id && o.mode == n.mode) && has_slash(n.name)) {
      return GIT_EAMBIGUOUS;
    }
    if (is_tree_mode(o.mode)) {
      if (same_id) return 0;
      const git_oid a_id = to_oid(o.oid);
      const git_oid b_id = to_oid(n.oid);
      RawTree a = trees_.get(a_id);
      if (!a) return -1;
      RawTree b = trees_.get(b_id);
      if (!b) return -1;
      return open_folder(o.name, std::move(a), &a_id, std::move(b), &b_id, GIT_DELTA_UNMODIFIED);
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

  int open_folder(std::string_view name, RawTree a, const git_oid* a_id, RawTree b,
                  const git_oid* b_id, git_delta_t status) {
    frames_.emplace_back(std::move(a), a_id, std::move(b), b_id, status, prefix_.size());
    prefix_.append(name);
    prefix_ += '/';
    return enter(frames_.back()) ? 0 : -1;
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
  bool refuse_slash_names_;
  std::string prefix_;
  std::vector<DiffFrame> frames_;
  OpenTrees old_side_;
  OpenTrees new_side_;
};

}  // namespace

namespace {

void append_entry(std::string& text, uint32_t mode, std::string_view name,
                  const unsigned char* id) {
  char octal[16];
  const int n = std::snprintf(octal, sizeof octal, "%o ", mode);
  text.append(octal, static_cast<size_t>(n));
  text.append(name);
  text.push_back('\0');
  text.append(reinterpret_cast<const char*>(id), kOidSize);
}

// The tree itself, or, where its entries are out of git's order (git writes no such tree; a
// crafted or damaged repository can), a copy sorted as the library sorts a tree it reads: every
// walk of the engine goes through a tree in git's order, and then sees what the library sees. A
// tree with an entry that cannot be read stays as it is; the walks refuse it, and one that names
// an entry twice, sorted or not.
RawTree in_git_order(RawTree tree) {
  EntryCursor check(tree.get());
  while (!check.done()) check.advance();
  if (!check.unordered()) return tree;
  std::vector<RawEntry> entries;
  EntryCursor all(tree.get(), /*any_order=*/true);
  for (; !all.done(); all.advance()) entries.push_back(all.entry());
  if (all.broken()) return tree;
  std::stable_sort(entries.begin(), entries.end(), [](const RawEntry& a, const RawEntry& b) {
    return compare_tree_entries(a, b) < 0;
  });
  std::string text;
  text.reserve(tree->size());
  for (const RawEntry& e : entries) append_entry(text, e.mode, e.name, e.oid);
  return std::make_shared<ObjectBytes>(text);
}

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
  const RawTree stored = reader_.read(id, GIT_OBJECT_TREE);
  if (!stored) return nullptr;
  RawTree tree = in_git_order(stored);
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

int TreeCache::unordered(const git_oid& id) {
  char hex[GIT_OID_HEXSZ + 1];
  git_oid_tostr(hex, sizeof hex, &id);
  git_error_set(GIT_ERROR_OBJECT, "tree %s names an entry twice", hex);
  return -1;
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
// was in the base, the other side's changes below it are noted as a folder, not listed. Folders
// all three changed are gone through on a stack, as the Differ does.
class ThreeWay {
 public:
  ThreeWay(TreeCache& trees, std::vector<TreeDelta>& ours, std::vector<TreeDelta>& theirs,
           std::vector<OneSidedFolder>& folders)
      : trees_(trees),
        ours_(trees, ours, true, true),
        theirs_(trees, theirs, true, true),
        folders_(folders) {}

  int compare(const RawTree& base, const git_oid& base_id, const RawTree& ours,
              const git_oid& ours_id, const RawTree& theirs, const git_oid& theirs_id) {
    if (!push(Frame{{base, ours, theirs}, {base_id, ours_id, theirs_id}, prefix_.size()})) {
      return -1;
    }
    while (!frames_.empty()) {
      Frame& f = frames_.back();
      if (f.b.done() && f.o.done() && f.t.done()) {
        for (size_t side = 0; side < 3; ++side) {
          if (f.cursor(side).broken()) return trees_.malformed(f.ids[side]);
          if (f.cursor(side).unordered()) return trees_.unordered(f.ids[side]);
          open_[side].leave(f.ids[side]);
        }
        prefix_.resize(f.prefix_len);
        frames_.pop_back();
        continue;
      }
      // The entries of the smallest key in git's order; a folder and a file of one name are
      // two keys.
      const RawEntry* key = nullptr;
      for (EntryCursor* c : {&f.b, &f.o, &f.t}) {
        if (!c->done() && (!key || compare_tree_entries(c->entry(), *key) < 0)) key = &c->entry();
      }
      const RawEntry k = *key;
      RawEntry at[3];
      bool has[3];
      for (size_t side = 0; side < 3; ++side) {
        EntryCursor& c = f.cursor(side);
        has[side] = !c.done() && compare_tree_entries(c.entry(), k) == 0;
        if (has[side]) {
          at[side] = c.entry();
          c.advance();
        }
      }
      const int rc =
          entry(has[0] ? &at[0] : nullptr, has[1] ? &at[1] : nullptr, has[2] ? &at[2] : nullptr);
      if (rc < 0) return rc;
    }
    return 0;
  }

 private:
  struct Frame {
    Frame(std::array<RawTree, 3> held, std::array<git_oid, 3> tree_ids, size_t mark)
        : trees(std::move(held)),
          ids(tree_ids),
          b(trees[0].get()),
          o(trees[1].get()),
          t(trees[2].get()),
          prefix_len(mark) {}
    EntryCursor& cursor(size_t side) { return side == 0 ? b : side == 1 ? o : t; }
    std::array<RawTree, 3> trees;  // base, ours, theirs
    std::array<git_oid, 3> ids;
    EntryCursor b;
    EntryCursor o;
    EntryCursor t;
    size_t prefix_len;
  };

  // False when a side's folder holds itself.
  bool push(Frame frame) {
    frames_.push_back(std::move(frame));
    for (size_t side = 0; side < 3; ++side) {
      if (!open_[side].enter(frames_.back().ids[side])) return false;
    }
    return true;
  }

  static bool same(const RawEntry* a, const RawEntry* b) {
    if (!a || !b) return a == b;
    return a->mode == b->mode && std::memcmp(a->oid, b->oid, kOidSize) == 0;
  }

  int entry(const RawEntry* eb, const RawEntry* eo, const RawEntry* et) {
    const bool ours_changed = !same(eb, eo);
    const bool theirs_changed = !same(eb, et);
    if (!ours_changed && !theirs_changed) return 0;
    const RawEntry* any = eb ? eb : eo ? eo : et;
    if (has_slash(any->name)) return GIT_EAMBIGUOUS;
    const bool folder = is_tree_mode(any->mode);
    // A folder the base holds and one side kept as it was: no file of the folder's name can sit
    // beside it on any side, so nothing the other side did there can meet it.
    if (folder && eb && ours_changed != theirs_changed) {
      note_folder(ours_changed, any->name, eb, ours_changed ? eo : et);
      return 0;
    }
    if (folder && eb && eo && et) {
      const std::array<git_oid, 3> ids{to_oid(eb->oid), to_oid(eo->oid), to_oid(et->oid)};
      std::array<RawTree, 3> held;
      for (size_t side = 0; side < 3; ++side) {
        held[side] = trees_.get(ids[side]);
        if (!held[side]) return -1;
      }
      const size_t mark = prefix_.size();
      prefix_.append(any->name);
      prefix_ += '/';
      return push(Frame{std::move(held), ids, mark}) ? 0 : -1;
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
  std::vector<Frame> frames_;
  std::array<OpenTrees, 3> open_;  // base, ours, theirs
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
  Differ differ(trees, out, true, true);
  RawTree base = trees.get(folder.base);
  if (!base) return -1;
  RawTree side;
  if (folder.on_side && !(side = trees.get(folder.side))) return -1;
  differ.set_prefix(folder.path + "/");
  return differ.compare(base, &folder.base, side, folder.on_side ? &folder.side : nullptr);
}

namespace {

// One folder of the tree being made: the entries of `tree` that `paths` name, relative to it (a
// path continues below a folder after its first '/'), gathered into `text`.
struct ReduceFrame {
  ReduceFrame(RawTree held, const git_oid* id, const std::string_view* first, size_t n,
              size_t skipped)
      : tree(std::move(held)),
        tree_id(id ? *id : git_oid{}),
        has_id(id != nullptr),
        paths(first),
        count(n),
        skip(skipped),
        cursor(tree.get()) {}
  RawTree tree;
  git_oid tree_id;
  bool has_id;
  const std::string_view* paths;
  size_t count;
  size_t skip;
  EntryCursor cursor;
  size_t i = 0;
  std::string text;
  std::string_view folder;  // the entry whose folder is being made below this one
};

}  // namespace

int reduce_tree(TreeCache& trees, ObjectReader& reader, const RawTree& root,
                const std::vector<std::string_view>& paths, git_oid& out, bool any_kind,
                std::vector<bool>* found) {
  // Folders are made on a stack, each handed to `reader` once its entries are all there, and
  // entered in its parent unless it is empty (no empty folders).
  std::vector<ReduceFrame> frames;
  frames.emplace_back(root, nullptr, paths.data(), paths.size(), 0);
  for (;;) {
    ReduceFrame& f = frames.back();
    if (f.i == f.count) {
      if (f.cursor.broken() && f.has_id) return trees.malformed(f.tree_id);
      if (f.cursor.unordered() && f.has_id) return trees.unordered(f.tree_id);
      git_oid made;
      const bool empty = f.text.empty();
      git_odb_hash(&made, f.text.data(), f.text.size(), GIT_OBJECT_TREE);
      reader.add_made(made, GIT_OBJECT_TREE, std::make_shared<ObjectBytes>(f.text));
      frames.pop_back();
      if (frames.empty()) {
        out = made;
        return 0;
      }
      ReduceFrame& parent = frames.back();
      if (!empty) append_entry(parent.text, GIT_FILEMODE_TREE, parent.folder, made.id);
      continue;
    }
    const std::string_view rest = f.paths[f.i].substr(f.skip);
    const size_t slash = rest.find('/');
    RawEntry key;
    key.name = rest.substr(0, slash);
    key.mode = slash == std::string_view::npos ? 0 : GIT_FILEMODE_TREE;
    // The paths that continue below this folder are the ones that follow with its name.
    size_t group = 1;
    if (slash != std::string_view::npos) {
      while (f.i + group < f.count) {
        const std::string_view next = f.paths[f.i + group].substr(f.skip);
        if (next.size() <= slash || next.compare(0, slash + 1, rest.substr(0, slash + 1)) != 0) {
          break;
        }
        ++group;
      }
    }
    const size_t first = f.i;
    f.i += group;
    EntryCursor& cursor = f.cursor;
    while (!cursor.done() && compare_tree_entries(cursor.entry(), key) < 0) cursor.advance();
    if (cursor.done() || compare_tree_entries(cursor.entry(), key) != 0) continue;
    const RawEntry& entry = cursor.entry();
    if (slash == std::string_view::npos) {
      // The library's merge ends the program on an entry of a kind git does not know (mode 0
      // read a null path): such a tree is malformed, and no merge of it is made.
      const uint32_t kind = entry.mode & kTypeMask;
      if (!any_kind && kind != kBlobType && kind != kLinkType && kind != kGitlinkType) {
        git_error_set_str(GIT_ERROR_OBJECT, "failed to parse tree: an entry of an unknown mode");
        return -1;
      }
      append_entry(f.text, entry.mode, entry.name, entry.oid);
      if (found) (*found)[static_cast<size_t>(f.paths + first - paths.data())] = true;
      continue;
    }
    const git_oid sub_id = to_oid(entry.oid);
    RawTree sub = trees.get(sub_id);
    if (!sub) return -1;
    f.folder = entry.name;
    const size_t skip = f.skip + slash + 1;
    const std::string_view* below = f.paths + first;
    frames.emplace_back(std::move(sub), &sub_id, below, group, skip);
  }
}

int subtree_at(TreeCache& trees, const git_oid& root, std::string_view folder, git_oid& out) {
  out = root;
  for (size_t at = 0; at < folder.size();) {
    const size_t slash = folder.find('/', at);
    if (slash == std::string_view::npos) return GIT_ENOTFOUND;
    RawEntry key;
    key.name = folder.substr(at, slash - at);
    key.mode = GIT_FILEMODE_TREE;
    const RawTree tree = trees.get(out);
    if (!tree) return -1;
    EntryCursor cursor(tree.get());
    while (!cursor.done() && compare_tree_entries(cursor.entry(), key) < 0) cursor.advance();
    if (cursor.broken()) return trees.malformed(out);
    if (cursor.done() || compare_tree_entries(cursor.entry(), key) != 0 ||
        !is_tree_mode(cursor.entry().mode)) {
      return GIT_ENOTFOUND;
    }
    out = to_oid(cursor.entry().oid);
    at = slash + 1;
  }
  return 0;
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
