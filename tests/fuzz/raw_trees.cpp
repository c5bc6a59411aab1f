// Raw trees as the engine compares them, held against the library's reading of the same trees.
// The input is up to six objects between markers, stored loose as objects 1 to 6: a tree when
// its first byte is 't' (the rest is the tree), else a blob (all of it). Four commits are made
// on them: a root on tree 1, two children of it on trees 2 and 3, and their merge on tree 2.
// Each commit's changed paths and the merge's conflicts must be the library's where both read
// them, and so must the entry at a path the split reads in trees 1 to 3. The engine reads a tree
// stored out of git's order as the same tree sorted, so the library reads a second repository
// of the same objects, where each such tree is stored sorted under the same id. (The split
// answers only from trees in git's order, and leaves the others to the library.)
// A change at a name with a '/' in it (git writes none) has no place in the trees the engine has
// the library find renames on; the engine lists it as it found it, entry by entry, never paired.
// (The library's diff of the second repository takes a file named "x/ak" and the file "ak" of a
// folder "x" for one.) The paths of an input with such a name are compared in path order, with
// two more copies of the second repository: one without the entries so named, whose changed
// paths the library gives with renames found, and one where each '/' of a name is the byte 0x01
// (each tree in git's order again), whose changes at names holding it the library's diff (no
// renames found) gives one by one, as paths listed with '/' again. (Not where a name of the input
// holds 0x01.)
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
#include "common/utf8.h"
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

// Stands for '/' in names where the library reads each name with a '/' as one entry.
constexpr char kSlashMark = '\x01';

// A tree as the library is given it.
struct OrderedTree {
  std::string bytes;           // in git's order
  bool sorted = false;         // stored out of it
  bool slash_name = false;     // a name with a '/' in it (git writes none)
  bool marked_name = false;    // a name with kSlashMark in it
  std::string slashless;       // `bytes` without the entries named with a '/'
  std::string slashes_marked;  // `bytes` with each '/' of a name as kSlashMark, in git's order
};

// The bytes of `entries` (in git's order) without those named with a '/', then `tail`.
std::string without_slash_names(const std::vector<StoredEntry>& entries, std::string_view tail) {
  std::string kept;
  for (const StoredEntry& e : entries) {
    if (e.key.find('/') >= e.name_size) kept.append(e.bytes);
  }
  kept.append(tail);
  return kept;
}

// The bytes of `entries` with each '/' of a name as kSlashMark, in git's order, then `tail`.
std::string with_slashes_marked(std::vector<StoredEntry> entries, std::string_view tail) {
  for (StoredEntry& e : entries) {
    std::replace(e.key.begin(), e.key.begin() + static_cast<std::ptrdiff_t>(e.name_size), '/',
                 kSlashMark);
  }
  std::sort(entries.begin(), entries.end(), before);
  std::string out;
  for (const StoredEntry& e : entries) {
    std::string marked(e.bytes);
    const auto name = marked.begin() + static_cast<std::ptrdiff_t>(marked.find(' ') + 1);
    std::replace(name, name + static_cast<std::ptrdiff_t>(e.name_size), '/', kSlashMark);
    out += marked;
  }
  out.append(tail);
  return out;
}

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
    out.marked_name = out.marked_name || e.name.find(kSlashMark) != std::string_view::npos;
    start = end;
  }
  const auto out_of_order = [](const StoredEntry& a, const StoredEntry& b) {
    return !before(a, b);
  };
  if (std::adjacent_find(entries.begin(), entries.end(), out_of_order) == entries.end()) {
    out.bytes = tree;
    // What follows the entries read is the library's to read as it does in `bytes`.
    const std::string_view tail(start,
                                static_cast<std::size_t>(bytes.data() + bytes.size() - start));
    out.slashless = without_slash_names(entries, tail);
    out.slashes_marked = with_slashes_marked(entries, tail);
    return out;
  }
  if (c.broken()) return std::nullopt;
  std::sort(entries.begin(), entries.end(), before);
  if (std::adjacent_find(entries.begin(), entries.end(), out_of_order) != entries.end()) {
    return std::nullopt;
  }
  for (const StoredEntry& e : entries) out.bytes.append(e.bytes);
  out.sorted = true;
  out.slashless = without_slash_names(entries, {});
  out.slashes_marked = with_slashes_marked(entries, {});
  return out;
}

// Whether the library may be asked about the input's trees (each in git's order): it walks a
// tree that holds itself, folder within folder, for ever, and its merge ends the program on an
// entry of a kind git does not know (mode 0). The engine refuses both, so the library is then
// not asked. Nor about an entry of the all-zero id (git's "no object", which it never writes):
// the library takes such an entry for changed in every diff, the engine for what its id says.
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
      if (numbered && to == 0) return false;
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

// The paths of the library's diff of commit `c`'s tree with its parent's, with no renames found:
// one for each change, in the diff's order.
std::optional<std::vector<std::string>> unpaired_paths(git_repository* repo,
                                                       const analyzer::WalkedCommit& c) {
  git_commit* raw = nullptr;
  if (git_commit_lookup(&raw, repo, &c.id) < 0) return std::nullopt;
  const analyzer::CommitPtr commit(raw);
  git_tree* tree = nullptr;
  if (git_commit_tree(&tree, commit.get()) < 0) return std::nullopt;
  const analyzer::TreePtr new_tree(tree);
  analyzer::TreePtr old_tree;
  if (!c.parents.empty()) {
    if (git_commit_parent(&raw, commit.get(), 0) < 0) return std::nullopt;
    const analyzer::CommitPtr parent(raw);
    if (git_commit_tree(&tree, parent.get()) < 0) return std::nullopt;
    old_tree.reset(tree);
  }
  git_diff_options options = GIT_DIFF_OPTIONS_INIT;
  options.flags |= GIT_DIFF_INCLUDE_TYPECHANGE | GIT_DIFF_IGNORE_SUBMODULES;
  git_diff* diff = nullptr;
  if (git_diff_tree_to_tree(&diff, repo, old_tree.get(), new_tree.get(), &options) < 0) {
    return std::nullopt;
  }
  const analyzer::DiffPtr hold(diff);
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < git_diff_num_deltas(diff); ++i) {
    const git_diff_delta* d = git_diff_get_delta(diff, i);
    paths.emplace_back(d->new_file.path ? d->new_file.path : d->old_file.path);
  }
  return paths;
}

// The paths the engine must list for commit `c`, as the comment at the top tells: `library`
// reads the copy without names with a '/' (the second repository where the input holds none),
// `marked` the copy where each '/' of a name is kSlashMark (null where the input holds none).
std::optional<std::vector<std::string>> expected_paths(analyzer::ChangeReader& library,
                                                       const analyzer::WalkedCommit& c,
                                                       git_repository* marked) {
  analyzer::CommitChanges theirs = library.read(c, false);
  if (theirs.failed) return std::nullopt;
  if (!marked) return std::move(theirs.paths);
  const auto unpaired = unpaired_paths(marked, c);
  if (!unpaired) return std::nullopt;
  for (std::string path : *unpaired) {
    if (path.find(kSlashMark) == std::string::npos) continue;
    std::replace(path.begin(), path.end(), kSlashMark, '/');
    if (is_valid_utf8(path)) theirs.paths.push_back(std::move(path));
  }
  std::sort(theirs.paths.begin(), theirs.paths.end());
  return std::move(theirs.paths);
}

QUARN_FUZZ_TARGET(raw_trees) {
  ScratchRepository& scratch = ScratchRepository::get();
  ScratchRepository& sorted = ScratchRepository::other(0);  // the library's
  // The same without names with a '/', and with each '/' of a name marked.
  ScratchRepository& slashless = ScratchRepository::other(1);
  ScratchRepository& marked = ScratchRepository::other(2);
  scratch.clear();
  sorted.clear();
  FuzzInput input(data, size);
  std::vector<std::string> trees;  // by number - 1, each in git's order; empty for a blob
  struct Copies {
    bool tree = false;
    std::string slashless;
    std::string marked;
  };
  std::vector<Copies> copies;
  bool ask_library = true;
  bool slash_names = false;
  bool marked_names = false;
  for (uint8_t n = 1; n <= kMostObjects && !input.empty(); ++n) {
    const std::string_view piece = input.piece();
    const bool tree = !piece.empty() && piece[0] == 't';
    const std::string_view body = tree ? piece.substr(1) : piece;
    std::string library_body(body);
    Copies copy{tree, std::string(body), std::string(body)};
    if (tree) {
      std::optional<OrderedTree> ordered = in_git_order(body);
      if (ordered) {
        library_body = std::move(ordered->bytes);
        copy.slashless = std::move(ordered->slashless);
        copy.marked = std::move(ordered->slashes_marked);
        slash_names = slash_names || ordered->slash_name;
        marked_names = marked_names || ordered->marked_name;
      }
      ask_library = ask_library && ordered;
    }
    write_object(scratch, numbered_id(n), tree ? "tree" : "blob", body);
    write_object(sorted, numbered_id(n), tree ? "tree" : "blob", library_body);
    copies.push_back(std::move(copy));
    trees.push_back(tree ? library_body : std::string());
  }
  ask_library = ask_library && library_may_read(trees);
  const bool compare_paths = !(slash_names && marked_names);
  std::vector<ScratchRepository*> repos{&scratch, &sorted};
  if (slash_names) {
    slashless.clear();
    marked.clear();
    for (std::size_t i = 0; i < copies.size(); ++i) {
      const git_oid id = numbered_id(static_cast<uint8_t>(i + 1));
      const char* type = copies[i].tree ? "tree" : "blob";
      write_object(slashless, id, type, copies[i].slashless);
      write_object(marked, id, type, copies[i].marked);
    }
    repos.push_back(&slashless);
    repos.push_back(&marked);
  }
  for (ScratchRepository* repo : repos) {
    write_commit(*repo, kRoot, 1, {});
    write_commit(*repo, kOurs, 2, {kRoot});
    write_commit(*repo, kTheirs, 3, {kRoot});
    write_commit(*repo, kMerge, 2, {kOurs, kTheirs});
  }

  const std::string path = git_repository_path(scratch.repo());
  auto store = scratch.open_store();
  analyzer::ObjectReader* objects = nullptr;
  const analyzer::RepositoryPtr fast_repo = analyzer::open_with_reader(path, store, &objects);
  const auto open_library = [](ScratchRepository& scratch_repo) {
    git_repository* raw = nullptr;
    git_repository_open(&raw, git_repository_path(scratch_repo.repo()));
    return analyzer::RepositoryPtr(raw);
  };
  const analyzer::RepositoryPtr library_repo = open_library(sorted);
  ScratchRepository& placed = slash_names ? slashless : sorted;
  const analyzer::RepositoryPtr placed_repo = open_library(placed);
  const analyzer::RepositoryPtr marked_repo = slash_names ? open_library(marked) : nullptr;
  if (!fast_repo || !library_repo || !placed_repo || (slash_names && !marked_repo)) return 0;
  analyzer::ObjectReader placed_objects(placed.open_store(), placed_repo.get());
  analyzer::ChangeReader fast(fast_repo.get(), *objects, false);
  analyzer::ChangeReader library(placed_repo.get(), placed_objects, true);

  std::string first_path;
  for (const analyzer::WalkedCommit& c : {walked(kRoot, {}), walked(kOurs, {kRoot})}) {
    analyzer::CommitChanges ours = fast.read(c, false);
    if (ours.failed || !ask_library) continue;
    if (first_path.empty() && !ours.paths.empty()) first_path = ours.paths.front();
    if (!compare_paths) continue;
    const auto expected = expected_paths(library, c, marked_repo.get());
    if (!expected) continue;
    if (slash_names) std::sort(ours.paths.begin(), ours.paths.end());
    const std::vector<std::string>& listed = ours.paths;
    if (listed != *expected) {
      for (const auto& [who, paths] :
           {std::pair{"the engine's paths:", &listed}, std::pair{"the library's:", &*expected}}) {
        std::fprintf(stderr, "%s", who);
        for (const std::string& path : *paths) std::fprintf(stderr, " '%s'", path.c_str());
        std::fprintf(stderr, "\n");
      }
    }
    QUARN_FUZZ_EXPECT(listed == *expected);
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
