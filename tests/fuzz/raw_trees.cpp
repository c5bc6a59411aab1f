// Raw trees as the engine compares them, held against the library's reading of the same trees.
// The input is up to six objects between markers, stored loose as objects 1 to 6: a tree when
// its first byte is 't' (the rest is the tree), else a blob (all of it). Four commits are made
// on them: a root on tree 1, two children of it on trees 2 and 3, and their merge on tree 2.
// Each commit's changed paths and the merge's conflicts must be the library's where both read
// them, and so must the entry at a path the split reads in trees 1 to 3.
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

// Whether the library may be asked about the input's trees: it walks a tree that holds itself,
// folder within folder, for ever, and its merge ends the program on an entry of a kind git does
// not know (mode 0). The engine refuses both, so the library is then not asked; nor where a tree
// is out of git's order: the library's merge of such trees can find other conflicts than its
// merge of the same trees sorted, which the engine makes.
bool library_may_read(const std::vector<std::string>& trees) {
  // The folders each tree names among the input's objects, by number.
  std::vector<std::vector<uint8_t>> folders(trees.size() + 1);
  for (std::size_t n = 1; n < trees.size() + 1; ++n) {
    if (trees[n - 1].empty()) continue;
    const analyzer::ObjectBytes bytes(trees[n - 1]);
    analyzer::EntryCursor c(&bytes);
    for (; !c.done(); c.advance()) {
      const uint32_t kind = c.entry().mode & 0170000;
      if (kind != 0040000 && kind != 0100000 && kind != 0120000 && kind != 0160000) return false;
      const uint8_t to = c.entry().oid[0];
      const bool numbered = std::all_of(c.entry().oid + 1, c.entry().oid + GIT_OID_RAWSZ,
                                        [](unsigned char b) { return b == 0; });
      if (analyzer::is_tree_mode(c.entry().mode) && numbered && to >= 1 && to <= trees.size()) {
        folders[n].push_back(to);
      }
    }
    if (c.unordered()) return false;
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
  scratch.clear();
  FuzzInput input(data, size);
  std::vector<std::string> trees;  // by number - 1; empty for a blob
  for (uint8_t n = 1; n <= kMostObjects && !input.empty(); ++n) {
    const std::string_view piece = input.piece();
    const bool tree = !piece.empty() && piece[0] == 't';
    write_object(scratch, numbered_id(n), tree ? "tree" : "blob", tree ? piece.substr(1) : piece);
    trees.emplace_back(tree ? piece.substr(1) : std::string_view());
  }
  const bool ask_library = library_may_read(trees);
  write_commit(scratch, kRoot, 1, {});
  write_commit(scratch, kOurs, 2, {kRoot});
  write_commit(scratch, kTheirs, 3, {kRoot});
  write_commit(scratch, kMerge, 2, {kOurs, kTheirs});

  const std::string path = git_repository_path(scratch.repo());
  auto store = scratch.open_store();
  analyzer::ObjectReader* objects = nullptr;
  const analyzer::RepositoryPtr fast_repo = analyzer::open_with_reader(path, store, &objects);
  git_repository* raw = nullptr;
  if (!fast_repo || git_repository_open(&raw, path.c_str()) < 0) return 0;
  const analyzer::RepositoryPtr library_repo(raw);
  analyzer::ChangeReader fast(fast_repo.get(), *objects, false);
  analyzer::ChangeReader library(library_repo.get(), *objects, true);

  std::string first_path;
  for (const analyzer::WalkedCommit& c : {walked(kRoot, {}), walked(kOurs, {kRoot})}) {
    const analyzer::CommitChanges ours = fast.read(c, false);
    if (ours.failed || !ask_library) continue;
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
    if (first_path.empty() && !ours.paths.empty()) first_path = ours.paths.front();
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
