// Trees no sound repository holds, which a damaged or crafted one can: objects are read as
// stored. A tree stored under the id of one of its own folders (git names every object by the
// hash of its content) must end every walk, the analysis with a sentence that says so; an entry of
// a mode git does not know must not reach the library's merge, which ends the program on it; a
// tree out of git's order is compared as the library reads it, sorted; the library's rename
// detection is not led round a tree that holds itself; a name with a '/' in it is another entry
// than the folder it begins with, is listed where it changed, and keeps a merge from being redone.
#include <git2/sys/odb_backend.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "analyzer/collect/changes.h"
#include "analyzer/collect/collect.h"
#include "analyzer/driver.h"
#include "analyzer/git_ptr.h"
#include "analyzer/split/split.h"
#include "every_file_analysis.h"
#include "git/git_fixture.h"

namespace quarn::analyzer {
namespace {

using quarn::test::GitFixture;

// Writes `text` as an object of `type`, named by its hash as git names it.
git_oid write_object(GitFixture& repo, git_object_t type, const std::string& text) {
  git_odb* raw_odb = nullptr;
  EXPECT_EQ(git_repository_odb(&raw_odb, repo.repo()), 0);
  const GitPtr<git_odb, git_odb_free> odb(raw_odb);
  git_oid id{};
  EXPECT_EQ(git_odb_write(&id, odb.get(), text.data(), text.size(), type), 0);
  return id;
}

std::string tree_entry(std::string_view mode, std::string_view name, const git_oid& id) {
  std::string e = std::string(mode) + " " + std::string(name);
  e.push_back('\0');
  e.append(reinterpret_cast<const char*>(id.id), GIT_OID_RAWSZ);
  return e;
}

git_oid write_commit(GitFixture& repo, const git_oid& tree, const std::vector<git_oid>& parents,
                     int64_t time) {
  std::string text = "tree " + std::string(git_oid_tostr_s(&tree)) + "\n";
  for (const git_oid& p : parents) text += "parent " + std::string(git_oid_tostr_s(&p)) + "\n";
  const std::string who = "A <a@example.org> " + std::to_string(time) + " +0000\n";
  text += "author " + who + "committer " + who + "\nchange\n";
  return write_object(repo, GIT_OBJECT_COMMIT, text);
}

void point_head(GitFixture& repo, const git_oid& commit) {
  git_reference* ref = nullptr;
  EXPECT_EQ(git_reference_create(&ref, repo.repo(), "refs/heads/main", &commit, 1, "test"), 0);
  git_reference_free(ref);
}

// The engine's changes of `commit`, a merge's conflicts when `base` is given.
CommitChanges engine_changes(GitFixture& repo, const git_oid& commit,
                             const std::vector<git_oid>& parents, const git_oid* base = nullptr) {
  ObjectReader* objects = nullptr;
  const RepositoryPtr fast_repo = open_with_reader(
      git_repository_path(repo.repo()), ObjectStore::open(repo.repo(), kWalkCacheBytes), &objects);
  CommitChanges changes;
  changes.failed = true;
  changes.error = "the repository did not open";
  if (!fast_repo) return changes;
  ChangeReader fast(fast_repo.get(), *objects, false);
  WalkedCommit walked;
  walked.id = commit;
  walked.parents = parents;
  walked.parent_count = static_cast<unsigned>(parents.size());
  walked.has_base = base != nullptr;
  if (base) walked.base = *base;
  return fast.read(walked, base != nullptr);
}

// A tree holding a file beside a folder "sub" that is that same tree again, written as a loose
// object under an id that is not the hash of its bytes.
git_oid write_tree_holding_itself(GitFixture& repo) {
  git_oid tree;
  EXPECT_EQ(git_oid_fromstr(&tree, "ab00000000000000000000000000000000000001"), 0);
  const std::string entries =
      tree_entry("100644", "a.c", write_object(repo, GIT_OBJECT_BLOB, "int a;\n")) +
      tree_entry("40000", "sub", tree);
  git_odb_backend* loose = nullptr;
  const std::string objects = std::string(git_repository_path(repo.repo())) + "objects";
  EXPECT_EQ(git_odb_backend_loose(&loose, objects.c_str(), -1, 0, 0, 0), 0);
  EXPECT_EQ(loose->write(loose, &tree, entries.data(), entries.size(), GIT_OBJECT_TREE), 0);
  loose->free(loose);
  return tree;
}

TEST(TreeCycle, TheAnalysisEndsSayingTheRepositoryIsDamaged) {
  GitLibrary library;
  GitFixture repo;
  repo.write("a.c", "int a;\n");
  repo.commit("one", 1000);
  const git_oid tree = write_tree_holding_itself(repo);
  git_oid head;
  ASSERT_EQ(git_oid_fromstr(&head, repo.head_id().c_str()), 0);
  point_head(repo, write_commit(repo, tree, {head}, 2000));

  auto report = test::analyze_every_file(repo.path().string(), 3000);
  ASSERT_FALSE(report.ok());
  const std::string sentence =
      "tree " + std::string(git_oid_tostr_s(&tree)) + " holds itself: the repository is damaged";
  EXPECT_NE(report.error().find(sentence), std::string::npos) << report.error();
  // The split follows one path down, which ends however often the tree holds itself.
  auto split = analyze_structure_job(repo.path().string(), "sub/sub/sub/a.c");
  EXPECT_TRUE(split.ok()) << split.error();
}

// A commit renames a file beside a folder it leaves alone, a tree that holds itself; the
// parent's tree is stored out of git's order. The engine's comparison does not go into a folder
// that did not change; the library's rename detection, handed the whole stored trees, went round
// that one until memory ran out.
TEST(TreeCycle, ARenameBesideAFolderThatHoldsItselfIsFound) {
  GitLibrary library;
  GitFixture repo;
  const git_oid cycle = write_tree_holding_itself(repo);
  const std::string file = tree_entry(
      "100644", "old.c", write_object(repo, GIT_OBJECT_BLOB, "int main() { return 0; }\n"));
  const std::string folder = tree_entry("40000", "sub", cycle);
  const git_oid root =
      write_commit(repo, write_object(repo, GIT_OBJECT_TREE, folder + file), {}, 1000);
  std::string renamed = file;
  renamed.replace(renamed.find("old.c"), 5, "new.c");
  const git_oid child =
      write_commit(repo, write_object(repo, GIT_OBJECT_TREE, renamed + folder), {root}, 2000);

  const CommitChanges changes = engine_changes(repo, child, {root});
  ASSERT_FALSE(changes.failed) << changes.error;
  EXPECT_EQ(changes.paths, std::vector<std::string>{"new.c"});
}

// Both sides of a merge change a folder of the base: one makes it a file, the other an entry of
// mode 0 (the same tree under a mode git does not know), and one side's new folder holds such an
// entry too. The library's merge of such trees reads a null path and ends the program; the merge
// is not redone (its conflicts are not known), and the analysis goes on. (HEAD, after the merge,
// holds no such entry: one that names a tree where git reads a file is a damaged HEAD.)
TEST(MalformedTree, AMergeOfAnEntryOfAnUnknownModeIsNotRedone) {
  GitLibrary library;
  GitFixture repo;
  const git_oid blob = write_object(repo, GIT_OBJECT_BLOB, "int a;\n");
  const git_oid folder = write_object(repo, GIT_OBJECT_TREE, tree_entry("100644", "a", blob));
  const git_oid odd = write_object(repo, GIT_OBJECT_TREE,
                                   tree_entry("100644", "a", blob) + tree_entry("0", "x", folder));
  const auto commit = [&](std::string_view a_mode, const git_oid& a, std::string_view x_mode,
                          const git_oid& x, const std::vector<git_oid>& parents, int64_t time) {
    const git_oid tree = write_object(repo, GIT_OBJECT_TREE,
                                      tree_entry(a_mode, "a", a) + tree_entry(x_mode, "x", x));
    return write_commit(repo, tree, parents, time);
  };
  const git_oid base = commit("100644", blob, "40000", folder, {}, 1000);
  const git_oid ours = commit("40000", odd, "100644", blob, {base}, 2000);
  const git_oid theirs = commit("100644", blob, "0", folder, {base}, 3000);
  const git_oid merge = commit("40000", odd, "100644", blob, {ours, theirs}, 4000);
  point_head(repo, commit("100644", blob, "100644", blob, {merge}, 4500));

  auto report = test::analyze_every_file(repo.path().string(), 5000);
  ASSERT_TRUE(report.ok()) << report.error();
  EXPECT_EQ(report->summary.merge_commits, 1u);
  EXPECT_EQ(report->summary.conflicted_merges, 0u);
}

// A commit whose tree holds "a.tut" before the folder "a.t" (git's order puts "a.t/" first): the
// engine's comparison, which walks both trees in git's order, missed the folder's files; the
// library reads such a tree sorted, and its changed paths stand.
TEST(MalformedTree, ATreeOutOfOrderIsComparedAsTheLibraryReadsIt) {
  GitLibrary library;
  GitFixture repo;
  const git_oid blob = write_object(repo, GIT_OBJECT_BLOB, "int a;\n");
  const git_oid other = write_object(repo, GIT_OBJECT_BLOB, "int b;\n");
  const git_oid folder =
      write_object(repo, GIT_OBJECT_TREE,
                   tree_entry("100644", "inner", blob) + tree_entry("100644", "run", other));
  const git_oid root = write_commit(
      repo,
      write_object(repo, GIT_OBJECT_TREE,
                   tree_entry("100644", "b.txt", blob) + tree_entry("40000", "dir", folder)),
      {}, 1000);
  const git_oid child = write_commit(
      repo,
      write_object(repo, GIT_OBJECT_TREE,
                   tree_entry("100644", "a.tut", other) + tree_entry("40000", "a.t", folder)),
      {root}, 2000);
  point_head(repo, child);

  ObjectReader* objects = nullptr;
  const RepositoryPtr fast_repo = open_with_reader(
      git_repository_path(repo.repo()), ObjectStore::open(repo.repo(), kWalkCacheBytes), &objects);
  ASSERT_TRUE(fast_repo);
  ChangeReader fast(fast_repo.get(), *objects, false);
  ChangeReader by_library(repo.repo(), *objects, true);
  WalkedCommit commit;
  commit.id = child;
  commit.parents = {root};
  commit.parent_count = 1;
  const CommitChanges ours = fast.read(commit, false);
  const CommitChanges theirs = by_library.read(commit, false);
  ASSERT_FALSE(ours.failed) << ours.error;
  ASSERT_FALSE(theirs.failed) << theirs.error;
  EXPECT_EQ(ours.paths, theirs.paths);
  EXPECT_NE(std::find(ours.paths.begin(), ours.paths.end(), "a.t/inner"), ours.paths.end());
}

// A commit makes the file "a" a folder, and drops the link stored under the name "a/rulink"
// beside it (git writes no such name; the library reads it as the path "a/rulink"). The engine
// took the link and the folder, which tie in git's order, for one entry, and lost the folder's
// files.
TEST(MalformedTree, ANameWithASlashIsAnotherEntryThanTheFolder) {
  GitLibrary library;
  GitFixture repo;
  const git_oid blob = write_object(repo, GIT_OBJECT_BLOB, "int a;\n");
  const git_oid other = write_object(repo, GIT_OBJECT_BLOB, "int b;\n");
  const git_oid folder =
      write_object(repo, GIT_OBJECT_TREE,
                   tree_entry("100644", "inner", blob) + tree_entry("100755", "run", other));
  const git_oid root = write_commit(
      repo,
      write_object(repo, GIT_OBJECT_TREE,
                   tree_entry("100644", "a", blob) + tree_entry("120000", "a/rulink", other)),
      {}, 1000);
  const git_oid child = write_commit(
      repo, write_object(repo, GIT_OBJECT_TREE, tree_entry("40000", "a", folder)), {root}, 2000);

  ObjectReader* objects = nullptr;
  const RepositoryPtr fast_repo = open_with_reader(
      git_repository_path(repo.repo()), ObjectStore::open(repo.repo(), kWalkCacheBytes), &objects);
  ASSERT_TRUE(fast_repo);
  ChangeReader fast(fast_repo.get(), *objects, false);
  ChangeReader by_library(repo.repo(), *objects, true);
  WalkedCommit commit;
  commit.id = child;
  commit.parents = {root};
  commit.parent_count = 1;
  const CommitChanges ours = fast.read(commit, false);
  const CommitChanges theirs = by_library.read(commit, false);
  ASSERT_FALSE(ours.failed) << ours.error;
  ASSERT_FALSE(theirs.failed) << theirs.error;
  EXPECT_EQ(ours.paths, theirs.paths);
  EXPECT_NE(std::find(ours.paths.begin(), ours.paths.end(), "a/run"), ours.paths.end());
}

// A commit renames "a.txt" and adds a file under a name with a '/' in it, which no tree made of
// the changed paths can hold at its path. The engine's fallback took the library's diff of the
// stored trees, which misses entries of a tree stored out of git's order ("b" after "x/ak"); and
// where a folder "x" holds an unchanged "ak", the made trees held that one, and the added file's
// path was left out. Every changed path is listed; the name with a '/' as the engine found it.
TEST(MalformedTree, ANameWithASlashIsListedBesideTheRenames) {
  GitLibrary library;
  GitFixture repo;
  const git_oid blob = write_object(repo, GIT_OBJECT_BLOB, "int main() { return 0; }\n");
  const git_oid other = write_object(repo, GIT_OBJECT_BLOB, "int b;\n");
  const git_oid third = write_object(repo, GIT_OBJECT_BLOB, "int c;\n");
  const git_oid folder = write_object(repo, GIT_OBJECT_TREE, tree_entry("100644", "ak", other));
  const std::string old_file = tree_entry("100644", "a.txt", blob);
  const std::string renamed = tree_entry("100644", "b", blob);
  const std::string slash_name = tree_entry("100644", "x/ak", third);
  const std::string x = tree_entry("40000", "x", folder);
  struct Case {
    const char* what;
    std::string parent;
    std::string child;
  };
  const Case cases[] = {
      {"out of git's order", old_file, slash_name + renamed},
      {"beside a folder holding the path", old_file + x, renamed + x + slash_name},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const git_oid root =
        write_commit(repo, write_object(repo, GIT_OBJECT_TREE, c.parent), {}, 1000);
    const git_oid child =
        write_commit(repo, write_object(repo, GIT_OBJECT_TREE, c.child), {root}, 2000);
    const CommitChanges changes = engine_changes(repo, child, {root});
    ASSERT_FALSE(changes.failed) << changes.error;
    EXPECT_EQ(changes.paths, (std::vector<std::string>{"b", "x/ak"}));
  }
}

// Both sides of a merge change the file stored under the name "q/z" differently. Trees made of
// the changed paths cannot hold that name, and the merge of trees made without it found no
// conflict; the merge is not redone instead (its conflicts are not known). So too where one side
// adds the name "x/ak" beside a folder "x" holding "ak", which the other side changes: the trees
// made held the folder's file at that path, and their merge was redone.
TEST(MalformedTree, AMergeOfANameWithASlashIsNotRedone) {
  GitLibrary library;
  GitFixture repo;
  const auto blob = [&](std::string_view text) {
    return write_object(repo, GIT_OBJECT_BLOB, std::string(text));
  };
  const auto x = [&](std::string_view text) {
    return tree_entry("40000", "x",
                      write_object(repo, GIT_OBJECT_TREE, tree_entry("100644", "ak", blob(text))));
  };
  struct Case {
    const char* what;
    std::string base;
    std::string ours;
    std::string theirs;
  };
  const Case cases[] = {
      {"changed on both sides", tree_entry("100644", "q/z", blob("one\n")),
       tree_entry("100644", "q/z", blob("two\n")), tree_entry("100644", "q/z", blob("three\n"))},
      {"beside a folder holding the path", x("one\n"),
       x("one\n") + tree_entry("100644", "x/ak", blob("two\n")), x("three\n")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto commit = [&](const std::string& tree, const std::vector<git_oid>& parents,
                            int64_t time) {
      return write_commit(repo, write_object(repo, GIT_OBJECT_TREE, tree), parents, time);
    };
    const git_oid base = commit(c.base, {}, 1000);
    const git_oid ours = commit(c.ours, {base}, 2000);
    const git_oid theirs = commit(c.theirs, {base}, 3000);
    const git_oid merge = commit(c.ours, {ours, theirs}, 4000);
    const CommitChanges changes = engine_changes(repo, merge, {ours, theirs}, &base);
    ASSERT_FALSE(changes.failed) << changes.error;
    EXPECT_FALSE(changes.conflicts.has_value());
  }
}

}  // namespace
}  // namespace quarn::analyzer
