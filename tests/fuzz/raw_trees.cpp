// Raw trees as the engine compares them, held against the library's reading of the same trees.
// The input is up to six objects between markers, stored loose as objects 1 to 6: a tree when
// its first byte is 't' (the rest is the tree), else a blob (all of it). Four commits are made
// on them: a root on tree 1, two children of it on trees 2 and 3, and their merge on tree 2.
// Each commit's changed paths and the merge's conflicts must be the library's where both read
// them, and so must the entry at a path the split reads in trees 1 to 3. The engine reads a tree
// stored out of git's order as the same tree sorted, so the library reads a second repository
// of the same objects, where each such tree is stored sorted under the same id. (The split
// answers only from trees in git's order, and leaves the others to the library.)
#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "analyzer/collect/changes.h"
#include "analyzer/collect/collect.h"
#include "analyzer/split/tree_entries.h"
#include "analyzer/tree_walk.h"
#include "fuzz_input.h"
#include "fuzz_target.h"
#include "scratch_repository.h"

namespace quarn::fuzz::raw_trees {

constexpr unsigned kMostObjects = 6;
constexpr uint8_t kRoot = 0xa1;
constexpr uint8_t kOurs = 0xa2;
constexpr uint8_t kTheirs = 0xa3;
constexpr uint8_t kMerge = 0xa4;

std::string hex(const git_oid& id) {
  char text[GIT_OID_HEXSZ + 1];
  git_oid_tostr(text, sizeof text, &id);
  return text;
}

void write_object(ScratchRepository& scratch, const git_oid& id, std::string_view type,
                  std::string_view body) {
  std::string object(type);
  object += " " + std::to_string(body.size());
  object.push_back('\0');
  object.append(body);
  scratch.write_compressed(loose_path(id), object);
}

void write_commit(ScratchRepository& scratch, uint8_t n, uint8_t tree,
                  std::initializer_list<uint8_t> parents) {
  std::string text = "tree " + hex(numbered_id(tree)) + "\n";
  for (uint8_t p : parents) text += "parent " + hex(numbered_id(p)) + "\n";
  text += "author A <a@example.org> 1000 +0000\ncommitter A <a@example.org> 1000 +0000\n\nm\n";
  write_object(scratch, numbered_id(n), "commit", text);
}

analyzer::WalkedCommit walked(uint8_t n, std::initializer_list<uint8_t> parents) {
  analyzer::WalkedCommit c;
  c.id = numbered_id(n);
  for (uint8_t p : parents) c.parents.push_back(numbered_id(p));
  c.parent_count = static_cast<unsigned>(c.parents.size());
  return c;
}

// The split's entry at `path` in trees 1 to 3 against the library's lookup.
void compare_entries(std::shared_ptr<analyzer::ObjectStore> store, analyzer::ObjectReader& reader,
                     git_repository* library, const std::string& path) {
  const std::vector<git_oid> roots{numbered_id(1), numbered_id(2), numbered_id(3)};
  std::vector<analyzer::PathEntry> found;
  if (!analyzer::entries_at_path(*store, reader, roots, path, 1, found)) return;
  QUARN_FUZZ_EXPECT(found.size() == roots.size());
  for (std::size_t i = 0; i < roots.size(); ++i) {
    git_tree* raw = nullptr;
    if (git_tree_lookup(&raw, library, &roots[i]) < 0) continue;
    const analyzer::TreePtr tree(raw);
    analyzer::TreeEntryPtr entry;
    const int rc = analyzer::tree_entry_at(entry, tree.get(), path);
    if (rc == GIT_ENOTFOUND) QUARN_FUZZ_EXPECT(!found[i].present);
    if (rc != 0) continue;
    QUARN_FUZZ_EXPECT(found[i].present);
    QUARN_FUZZ_EXPECT(git_oid_equal(&found[i].id, git_tree_entry_id(entry.get())));
    QUARN_FUZZ_EXPECT(found[i].mode ==
                      static_cast<uint32_t>(git_tree_entry_filemode_raw(entry.get())));
  }
  git_error_clear();
}

// One entry of a tree, as stored, with what git's order compares of it.
struct StoredEntry {
  std::string key;  // the name, with a '/' after a folder's
  std::size_t name_size = 0;
  std::string_view bytes;  // mode, name and id
};

// Git's order, reckoned apart from the engine's: by name, a folder's name as if it ended in '/'.
// Git writes no name with a '/' in it; a file "a/" ties so with the folder "a", and comes after
// it, as the engine's walks take the two.
bool before(const StoredEntry& a, const StoredEntry& b) {
  return a.key != b.key ? a.key < b.key : a.name_size < b.name_size;
}

// A tree as the library is given it.
struct OrderedTree {
  std::string bytes;        // in git's order
  bool sorted = false;      // stored out of it
  bool slash_name = false;  // a name with a '/' in it (git writes none)
};

// `tree` in git's order: as stored where its entries are in it (those before one that cannot be
// read, as the engine's walks take such a tree), else its entries sorted, each as stored. Absent
// where the engine refuses the tree sorted too: it names an entry twice, or an entry past the first
// out of order cannot be read. Whether the entries are in order is judged here, not by the engine.
std::optional<OrderedTree> in_git_order(std::string_view tree) {
  const analyzer::ObjectBytes bytes(tree);
  std::vector<StoredEntry> entries;
  OrderedTree out;
  const char* start = bytes.data();
  analyzer::EntryCursor c(&bytes, /*any_order=*/true);
  for (; !c.done(); c.advance()) {
    const analyzer::RawEntry& e = c.entry();
    const char* end = reinterpret_cast<const char*>(e.oid) + GIT_OID_RAWSZ;
    std::string key(e.name);
    if (analyzer::is_tree_mode(e.mode)) key += '/';
    entries.push_back({std::move(key), e.name.size(), std::string_view(start, end - start)});
    out.slash_name = out.slash_name || e.name.find('/') != std::string_view::npos;
    start = end;
  }
  const auto out_of_order = [](const StoredEntry& a, const StoredEntry& b) {
    return !before(a, b);
  };
  if (std::adjacent_find(entries.begin(), entries.end(), out_of_order) == entries.end()) {
    out.bytes = tree;
    return out;
  }
  if (c.broken()) return std::nullopt;
  std::sort(entries.begin(), entries.end(), before);
  if (std::adjacent_find(entries.begin(), entries.end(), out_of_order) != entries.end()) {
    return std::nullopt;
  }
  for (const StoredEntry& e : entries) out.bytes.append(e.bytes);
  out.sorted = true;
  return out;
}

// Whether the library may be asked about the input's trees (each in git's order): it walks a
// tree that holds itself, folder within folder, for ever, and its merge ends the program on an
// entry of a kind git does not know (mode 0). The engine refuses both, so the library is then
// not asked.
bool library_may_read(const std::vector<std::string>& trees) {
  // The folders each tree names among the input's objects, by number.
  std::vector<std::vector<uint8_t>> folders(trees.size() + 1);
  for (std::size_t n = 1; n < trees.size() + 1; ++n) {
    if (trees[n - 1].empty()) continue;
    const analyzer::ObjectBytes bytes(trees[n - 1]);
    for (analyzer::EntryCursor c(&bytes); !c.done(); c.advance()) {
      const uint32_t kind = c.entry().mode & 0170000;
      if (kind != 0040000 && kind != 0100000 && kind != 0120000 && kind != 0160000) return false;
      const uint8_t to = c.entry().oid[0];
      const bool numbered = std::all_of(c.entry().oid + 1, c.entry().oid + GIT_OID_RAWSZ,
                                        [](unsigned char b) { return b == 0; });
      if (analyzer::is_tree_mode(c.entry().mode) && numbered && to >= 1 && to <= trees.size()) {
        folders[n].push_back(to);
      }
    }
  }
  // Depth-first, colouring each tree on the way down (1) and when done (2).
  std::vector<int> state(folders.size(), 0);
  std::function<bool(uint8_t)> cycle = [&](uint8_t n) {
    state[n] = 1;
    for (uint8_t to : folders[n]) {
      if (state[to] == 1 || (state[to] == 0 && cycle(to))) return true;
    }
    state[n] = 2;
    return false;
  };
  for (uint8_t n = 1; n < folders.size(); ++n) {
    if (state[n] == 0 && cycle(n)) return false;
  }
  return true;
}

QUARN_FUZZ_TARGET(raw_trees) {
  ScratchRepository& scratch = ScratchRepository::get();
  ScratchRepository& sorted = ScratchRepository::other();  // the library's
  scratch.clear();
  sorted.clear();
  FuzzInput input(data, size);
  std::vector<std::string> trees;  // by number - 1, each in git's order; empty for a blob
  bool ask_library = true;
  // The engine finds a commit's renames on trees made of its changed paths, where a name with a
  // '/' has no place; it then takes the library's diff of the stored trees limited to those
  // paths, which can miss an entry of a tree stored out of order ("b" of a tree that stores
  // "x/ak" before it, or of another tree of the commit). Until it reads such trees sorted there
  // too, the paths of an input with both are not compared.
  bool some_sorted = false;
  bool some_slash_name = false;
  for (uint8_t n = 1; n <= kMostObjects && !input.empty(); ++n) {
    const std::string_view piece = input.piece();
    const bool tree = !piece.empty() && piece[0] == 't';
    const std::string_view body = tree ? piece.substr(1) : piece;
    std::string library_body(body);
    if (tree) {
      std::optional<OrderedTree> ordered = in_git_order(body);
      if (ordered) library_body = std::move(ordered->bytes);
      ask_library = ask_library && ordered;
      some_sorted = some_sorted || (ordered && ordered->sorted);
      some_slash_name = some_slash_name || (ordered && ordered->slash_name);
    }
    write_object(scratch, numbered_id(n), tree ? "tree" : "blob", body);
    write_object(sorted, numbered_id(n), tree ? "tree" : "blob", library_body);
    trees.push_back(tree ? library_body : std::string());
  }
  ask_library = ask_library && library_may_read(trees);
  const bool compare_paths = !(some_sorted && some_slash_name);
  for (ScratchRepository* repo : {&scratch, &sorted}) {
    write_commit(*repo, kRoot, 1, {});
    write_commit(*repo, kOurs, 2, {kRoot});
    write_commit(*repo, kTheirs, 3, {kRoot});
    write_commit(*repo, kMerge, 2, {kOurs, kTheirs});
  }

  const std::string path = git_repository_path(scratch.repo());
  auto store = scratch.open_store();
  analyzer::ObjectReader* objects = nullptr;
  const analyzer::RepositoryPtr fast_repo = analyzer::open_with_reader(path, store, &objects);
  git_repository* raw = nullptr;
  if (!fast_repo || git_repository_open(&raw, git_repository_path(sorted.repo())) < 0) return 0;
  const analyzer::RepositoryPtr library_repo(raw);
  analyzer::ObjectReader library_objects(sorted.open_store(), library_repo.get());
  analyzer::ChangeReader fast(fast_repo.get(), *objects, false);
  analyzer::ChangeReader library(library_repo.get(), library_objects, true);

  std::string first_path;
  for (const analyzer::WalkedCommit& c : {walked(kRoot, {}), walked(kOurs, {kRoot})}) {
    const analyzer::CommitChanges ours = fast.read(c, false);
    if (ours.failed || !ask_library) continue;
    if (first_path.empty() && !ours.paths.empty()) first_path = ours.paths.front();
    if (!compare_paths) continue;
    const analyzer::CommitChanges theirs = library.read(c, false);
    if (theirs.failed) continue;
    if (ours.paths != theirs.paths) {
      for (const auto* side : {&ours.paths, &theirs.paths}) {
        std::fprintf(stderr, side == &ours.paths ? "the engine's paths:" : "the library's:");
        for (const std::string& path : *side) std::fprintf(stderr, " '%s'", path.c_str());
        std::fprintf(stderr, "\n");
      }
    }
    QUARN_FUZZ_EXPECT(ours.paths == theirs.paths);
  }
  analyzer::WalkedCommit merge = walked(kMerge, {kOurs, kTheirs});
  merge.has_base = true;
  merge.base = numbered_id(kRoot);
  const auto conflicts = fast.read(merge, true).conflicts;
  git_commit* commit = nullptr;
  if (conflicts && ask_library && git_commit_lookup(&commit, library_repo.get(), &merge.id) == 0) {
    const analyzer::CommitPtr hold(commit);
    const auto expected = analyzer::merge_conflict_paths(library_repo.get(), commit);
    if (expected) QUARN_FUZZ_EXPECT(*conflicts == *expected);
  }
  git_error_clear();
  if (!first_path.empty() && ask_library) {
    compare_entries(store, *objects, library_repo.get(), first_path);
  }
  return 0;
}

}  // namespace quarn::fuzz::raw_trees
