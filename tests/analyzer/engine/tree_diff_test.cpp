// The walk compares trees itself and calls the library's diff only where renames may pair up.
// These tests hold both ways side by side on every commit of a history: the changed paths must
// be the same, in the same order.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "analyzer/collect/changes.h"
#include "analyzer/collect/collect.h"
#include "analyzer/git_ptr.h"
#include "git/git_fixture.h"
#include "synthetic_history.h"

namespace quarn::analyzer {
namespace {

using quarn::test::GitFixture;

// Starts from the tips of all local branches rather than from HEAD, so commits on a side branch
// that was not merged are compared too. The walk gives each commit once even where branches share
// history.
std::vector<git_oid> all_commits(git_repository* repo) {
  git_revwalk* raw = nullptr;
  EXPECT_EQ(git_revwalk_new(&raw, repo), 0);
  RevwalkPtr walk(raw);
  git_revwalk_push_glob(walk.get(), "refs/heads/*");
  git_revwalk_sorting(walk.get(), GIT_SORT_TIME);
  std::vector<git_oid> out;
  git_oid id;
  while (git_revwalk_next(&id, walk.get()) == 0) out.push_back(id);
  return out;
}

// Returns the number of commits compared.
size_t expect_same_changes(git_repository* repo) {
  ObjectReader* objects = nullptr;
  RepositoryPtr fast_repo = open_with_reader(git_repository_path(repo),
                                             ObjectStore::open(repo, kWalkCacheBytes), &objects);
  EXPECT_TRUE(fast_repo);
  ChangeReader fast(fast_repo.get(), *objects, false);
  ChangeReader library(repo, *objects, true);
  size_t compared = 0;
  for (const git_oid& id : all_commits(repo)) {
    git_commit* raw = nullptr;
    EXPECT_EQ(git_commit_lookup(&raw, repo, &id), 0);
    CommitPtr commit(raw);
    WalkedCommit item;
    item.id = id;
    item.parent_count = git_commit_parentcount(commit.get());
    // Merge commits are neither compared nor counted. A root commit, with no parents, passes this
    // test, so its tree is compared with nothing before it.
    if (item.parent_count > 1) continue;
    CommitChanges a = fast.read(item, false);
    CommitChanges b = library.read(item, false);
    EXPECT_FALSE(a.failed) << a.error;
    EXPECT_EQ(a.paths, b.paths) << git_oid_tostr_s(&id) << " " << git_commit_summary(commit.get());
    if (std::getenv("QUARN_SHOW_DIFFS")) {
      std::printf("%s:", git_commit_summary(commit.get()));
      for (auto& p : a.paths) std::printf(" %s", p.c_str());
      std::printf("\n");
    }
    ++compared;
  }
  return compared;
}

std::string lines(int n, const std::string& tag) {
  std::string s;
  for (int i = 0; i < n; ++i) s += tag + " line " + std::to_string(i) + " with some text\n";
  return s;
}

TEST(TreeDiff, MatchesTheLibraryOnTrickyTrees) {
  GitFixture repo;
  int64_t t = 1000;
  repo.commit("empty root", t++);
  const std::string gitlink_a(40, '1');
  const std::string gitlink_b(40, '2');
  // Git sorts tree entries by bytes and compares a folder as if its name ended in '/'. So the
  // folder "a" (as "a/", 0x2F) belongs after "a!" (0x21), "a-b" (0x2D) and "a.b" (0x2E), but
  // before "a0" (0x30). Comparing the bare names would put "a" first.
  for (const char* name : {"a!", "a-b", "a.b", "a0", "a/x", "a/y/z", "b.c", "sub/deep/deeper/f.txt",
                           "sub/deep/g.txt", "sub/top.txt", "odd\xff.txt", "z/\xc3\xa9t\xc3\xa9"}) {
    repo.write(name, std::string(name) + "\n");
  }
  repo.write("big.txt", lines(60, "big"));
  repo.write("other.txt", lines(60, "other"));
  repo.write_executable("run.sh", "#!/bin/sh\n");
  repo.write_symlink("link", "a.b");
  repo.write_gitlink("mod", gitlink_a);
  repo.commit("root files", t++);

  repo.write("a/y/z", "changed\n");
  repo.write("run.sh", "#!/bin/sh\n");  // the executable bit goes away
  repo.write_symlink("link", "b.c");
  repo.write_gitlink("mod", gitlink_b);  // a submodule update: not a change
  repo.remove("a-b");
  repo.commit("modes, link target, submodule, delete", t++);

  // "a.b" goes from file to folder and "sub/deep" from folder to file, so one name has a different
  // kind, and a different sort key, on each side of the comparison.
  repo.remove("a.b");
  repo.write("a.b/inner", "now a folder\n");
  repo.remove("sub/deep/deeper/f.txt");
  repo.remove("sub/deep/g.txt");
  repo.write("sub/deep", "now a file\n");
  repo.remove("mod");
  repo.write("mod", "submodule became a file\n");
  repo.commit("files and folders swap", t++);

  repo.remove("b.c");
  repo.write_symlink("b.c", "a0");  // type change with a rename in the same commit
  // big.txt moves and gains one line: 60 of its 61 lines are unchanged, enough to pair old and new
  // as a rename. other.txt and unrelated.bin share nothing, so they stay a deletion and an
  // addition.
  repo.rename("big.txt", "moved/big.txt");
  repo.write("moved/big.txt", lines(60, "big") + "one more\n");
  repo.remove("other.txt");
  repo.write("unrelated.bin", "nothing alike\n");
  repo.commit("rename, type change, delete and add", t++);

  repo.commit("no change", t++);

  repo.remove("link");
  repo.write("link", lines(40, "was a link"));
  repo.write("fresh.txt", lines(40, "was a link"));
  repo.commit("link becomes a file beside a new file", t++);

  for (const char* name : {"a/x", "a/y/z"}) {
    std::string from = name;
    repo.rename(from, "renamed/" + from);
  }
  repo.commit("move a folder", t++);

  // The eight commits made above, none of them a merge. The count matters because a walk that
  // found no commits would compare nothing and otherwise pass.
  EXPECT_EQ(expect_same_changes(repo.repo()), 8u);
}

// Every object of the repository read by the walk's own reader equals the library's reading.
void expect_same_objects(git_repository* repo, size_t minimum) {
  git_odb* raw_odb = nullptr;
  ASSERT_EQ(git_repository_odb(&raw_odb, repo), 0);
  GitPtr<git_odb, git_odb_free> odb(raw_odb);
  std::vector<git_oid> ids;
  git_odb_foreach(
      odb.get(),
      [](const git_oid* id, void* payload) {
        static_cast<std::vector<git_oid>*>(payload)->push_back(*id);
        return 0;
      },
      &ids);
  EXPECT_GE(ids.size(), minimum);
  ObjectReader reader(ObjectStore::open(repo, size_t{1} << 20), repo);  // small: evictions
  for (const git_oid& id : ids) {
    git_odb_object* object = nullptr;
    ASSERT_EQ(git_odb_read(&object, odb.get(), &id), 0);
    // Copied with its size, since objects can hold zero bytes, and before the object is freed,
    // which ends the life of the data pointer.
    const std::string expected(static_cast<const char*>(git_odb_object_data(object)),
                               git_odb_object_size(object));
    const git_object_t type = git_odb_object_type(object);
    git_odb_object_free(object);
    auto actual = reader.read(id, type);
    ASSERT_TRUE(actual) << git_oid_tostr_s(&id);
    EXPECT_EQ(std::string_view(*actual), expected) << git_oid_tostr_s(&id);
    // A wrong type must give no result rather than the bytes: a blob is asked for as a tree, and a
    // tree, commit or tag as a blob.
    EXPECT_FALSE(reader.read(id, type == GIT_OBJECT_BLOB ? GIT_OBJECT_TREE : GIT_OBJECT_BLOB));
  }
  git_oid missing;
  git_oid_fromstr(&missing, "0123456789012345678901234567890123456789");
  EXPECT_FALSE(reader.read(missing, GIT_OBJECT_TREE));
  EXPECT_NE(git_error_last(), nullptr);
}

TEST(ObjectReader, ReadsLooseObjectsAsTheLibraryDoes) {
  GitFixture repo;
  repo.write("a.txt", "a\n");
  repo.write("empty", "");
  repo.write("big.bin", std::string(300000, 'x') + lines(1000, "big"));
  repo.commit("one", 1000);
  // At least five: three blobs, one tree and one commit. The blob of "empty" has no bytes, so the
  // reader must tell an empty object from an absent one.
  expect_same_objects(repo.repo(), 5);
}

// The same on a history made like the benchmark's: long-lived branches, renames, deletions,
// sweeping commits.
TEST(TreeDiff, MatchesTheLibraryOnASyntheticHistory) {
  if (!test::have_python()) GTEST_SKIP() << "no python3";
  GitFixture holder;
  const std::string dir = (holder.path() / "synthetic").string();
  ASSERT_TRUE(test::make_synthetic_history(dir, 1200, 300, 300, 7));
  GitLibrary library;
  git_repository* raw = nullptr;
  ASSERT_EQ(git_repository_open(&raw, dir.c_str()), 0);
  RepositoryPtr repo(raw);
  EXPECT_GT(expect_same_changes(repo.get()), 800u);
  expect_same_objects(repo.get(), 5000);

  // Repacked with deltas that name their base by id instead of by offset, and deep chains.
  const std::string repack = "git -C '" + dir +
                             "' -c repack.useDeltaBaseOffset=false repack -adfq --depth=100 "
                             "--window=50 2>/dev/null";
  ASSERT_EQ(std::system(repack.c_str()), 0);
  // The old handle is closed and the repository opened again, so that the second round finds the
  // packs now on disk instead of leaning on what the old handle had already loaded.
  repo.reset();
  ASSERT_EQ(git_repository_open(&raw, dir.c_str()), 0);
  repo.reset(raw);
  expect_same_objects(repo.get(), 5000);
  EXPECT_GT(expect_same_changes(repo.get()), 800u);
}

}  // namespace
}  // namespace quarn::analyzer
