#include "analyzer/collect_tree_diff.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <unordered_map>

namespace quarn::analyzer {
namespace {

constexpr uint32_t kTypeMask = 0170000;
constexpr uint32_t kTreeType = 0040000;
constexpr uint32_t kBlobType = 0100000;
constexpr uint32_t kGitlinkType = 0160000;
constexpr size_t kOidSize = 20;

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

  int both(const RawEntry& o, const RawEntry& n) {
    const bool same_id = std::memcmp(o.oid, n.oid, kOidSize) == 0;
    if (is_tree_mode(o.mode)) {  // equal keys: both are folders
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
  victim->id = id;
  victim->stamp = ++clock_;
  victim->tree = tree;
  return tree;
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

struct File {
  uint32_t mode;
  git_oid id;
  std::string name;
};

struct Folder {
  std::vector<File> files;
  std::vector<std::pair<std::string, Folder>> folders;
  Folder& folder(std::string_view name) {
    for (auto& [n, f] : folders) {
      if (n == name) return f;
    }
    folders.emplace_back(std::string(name), Folder{});
    return folders.back().second;
  }
};

void write_folder(Folder& folder, ObjectReader& reader, git_oid& out) {
  struct Item {
    RawEntry entry;
    git_oid id;
  };
  std::vector<Item> items;
  for (const File& file : folder.files) {
    Item item;
    item.entry.mode = file.mode;
    item.entry.name = file.name;
    item.id = file.id;
    items.push_back(item);
  }
  for (auto& [name, sub] : folder.folders) {
    Item item;
    write_folder(sub, reader, item.id);
    item.entry.mode = GIT_FILEMODE_TREE;
    item.entry.name = name;
    items.push_back(item);
  }
  std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    return compare_tree_entries(a.entry, b.entry) < 0;
  });
  std::string text;
  char mode[16];
  for (const Item& item : items) {
    const int n = std::snprintf(mode, sizeof mode, "%o ", item.entry.mode);
    text.append(mode, static_cast<size_t>(n));
    text.append(item.entry.name);
    text.push_back('\0');
    text.append(reinterpret_cast<const char*>(item.id.id), kOidSize);
  }
  git_odb_hash(&out, text.data(), text.size(), GIT_OBJECT_TREE);
  reader.add_made(out, GIT_OBJECT_TREE, std::make_shared<std::string>(std::move(text)));
}

}  // namespace

int reduce_tree(TreeCache& trees, ObjectReader& reader, const RawTree& root,
                const std::vector<std::string_view>& paths, git_oid& out) {
  // Each folder of the tree is read and indexed once, however many paths pass through it.
  struct Indexed {
    RawTree tree;
    std::unordered_map<std::string_view, RawEntry> entries;
  };
  std::unordered_map<std::string_view, Indexed> folders;  // by folder path, "" for the root
  bool broken = false;
  auto folder_of = [&](std::string_view path, const RawTree& tree, const git_oid* id) -> Indexed& {
    auto [it, added] = folders.try_emplace(path);
    if (added) {
      it->second.tree = tree;
      EntryCursor c(tree.get());
      for (; !c.done(); c.advance()) it->second.entries.emplace(c.entry().name, c.entry());
      if (c.broken() && id) broken = trees.malformed(*id) < 0;
    }
    return it->second;
  };
  Folder top;
  for (std::string_view path : paths) {
    Indexed* at = &folder_of(std::string_view(), root, nullptr);
    bool present = true;
    size_t start = 0;
    for (size_t slash; (slash = path.find('/', start)) != std::string_view::npos;
         start = slash + 1) {
      const std::string_view folder_path = path.substr(0, slash);
      auto found = folders.find(folder_path);
      if (found != folders.end()) {
        at = &found->second;
        continue;
      }
      auto entry = at->entries.find(path.substr(start, slash - start));
      if (entry == at->entries.end() || !is_tree_mode(entry->second.mode)) {
        present = false;
        break;
      }
      const git_oid sub_id = to_oid(entry->second.oid);
      RawTree sub = trees.get(sub_id);
      if (!sub) return -1;
      at = &folder_of(folder_path, sub, &sub_id);
      if (broken) return -1;
    }
    if (!present) continue;
    const std::string_view leaf = path.substr(start);
    auto entry = at->entries.find(leaf);
    if (entry == at->entries.end() || is_tree_mode(entry->second.mode)) continue;
    Folder* folder = &top;
    size_t from = 0;
    for (size_t slash; (slash = path.find('/', from)) != std::string_view::npos; from = slash + 1) {
      folder = &folder->folder(path.substr(from, slash - from));
    }
    folder->files.push_back(
        File{entry->second.mode, to_oid(entry->second.oid), std::string(leaf)});
  }
  write_folder(top, reader, out);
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
