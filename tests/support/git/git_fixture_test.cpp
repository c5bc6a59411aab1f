/*
 * Builds one history with GitFixture and reads it back through libgit2 to check commits, trees and
 * the work tree. The root c1 is followed by c2 on main and c3 on side; m merges them and c5 sits
 * on top. Fresh bare and empty repositories are checked at the end.
 */
#include "git/git_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace quarn::test {
namespace {

// Owns the looked-up commit until the end of the scope, so pointers taken from it, such as the
// author, must not outlive the block.
struct Commit {
  git_commit* c = nullptr;
  Commit(git_repository* repo, const std::string& hex) {
    git_oid id;
    git_oid_fromstr(&id, hex.c_str());
    EXPECT_EQ(git_commit_lookup(&c, repo, &id), 0);
  }
  ~Commit() { git_commit_free(c); }
};

std::string blob_at(git_repository* repo, const std::string& commit_hex, const char* path) {
  Commit c(repo, commit_hex);
  git_tree* tree = nullptr;
  git_commit_tree(&tree, c.c);
  git_tree_entry* e = nullptr;
  // Stands for an absent path, so that it differs from an empty file.
  std::string out = "<missing>";
  if (git_tree_entry_bypath(&e, tree, path) == 0) {
    git_blob* b = nullptr;
    git_blob_lookup(&b, repo, git_tree_entry_id(e));
    // The explicit size keeps NUL bytes in the content.
    out.assign(static_cast<const char*>(git_blob_rawcontent(b)), git_blob_rawsize(b));
    git_blob_free(b);
    git_tree_entry_free(e);
  }
  git_tree_free(tree);
  return out;
}

// Builds a small history with every kind of change the engine meets and reads it back through
// libgit2, as the engine will.
TEST(GitFixture, RecordsWhatTestsAskFor) {
  GitFixture repo;
  repo.write("src/a.c", "int a;\n");
  // Without the length 3, the string would end at the leading NUL and be empty.
  repo.write("bin/blob.dat", std::string("\0\x01\x02", 3));
  repo.write("latin1.txt", "caf\xe9\n");
  repo.write("odd\xff/name\xfe.c", "x\n");
  CommitSpec root = commit_spec("root\n", 1000);
  // The author time 900 differs from the committer time 1000, so a mix-up of the two would show.
  // The offset of 60 is written as "+0100".
  root.author = {"  Bob  ", " Bob@Example.ORG ", 900, 60};
  std::string c1 = repo.commit(root);

  // Created at c1, which makes c1 the merge base checked below.
  repo.create_branch("side");
  repo.write("src/a.c", "int a = 1;\n");
  std::string c2 = repo.commit("main edit", 2000);

  repo.checkout("side");
  EXPECT_EQ(blob_at(repo.repo(), repo.head_id(), "src/a.c"), "int a;\n");
  repo.write("src/a.c", "int a = 2;\n");
  repo.rename("latin1.txt", "moved/latin1.txt");
  repo.remove("bin/blob.dat");
  std::string c3 = repo.commit("side edit", 3000);

  repo.checkout("main");
  repo.write("src/a.c", "int a = 3;\n");  // the resolution
  std::string m = repo.merge("side", "Merge side", 4000);

  CommitSpec odd = commit_spec("no e-mail", 5000);
  // Recorded as "author  <> 5000 +0000", with nothing between the separators.
  odd.author = {"", "", 5000, 0};
  repo.write("src/b.c", "b\n");
  std::string c5 = repo.commit(odd);

  EXPECT_EQ(repo.head_id(), c5);
  {
    Commit c(repo.repo(), c1);
    // git_commit_time gives the committer's time, not the author's.
    EXPECT_EQ(git_commit_time(c.c), 1000);
    EXPECT_EQ(git_commit_parentcount(c.c), 0u);
    EXPECT_EQ(git_commit_author(c.c)->when.time, 900);
    // The blanks are in the commit object, but libgit2 trims them when it parses the signature.
    EXPECT_STREQ(git_commit_author(c.c)->email, "Bob@Example.ORG");
    EXPECT_STREQ(git_commit_message(c.c), "root\n");
  }
  {
    Commit c(repo.repo(), m);
    // ASSERT, as the lines below use both parent ids.
    ASSERT_EQ(git_commit_parentcount(c.c), 2u);
    // git_oid_streq returns 0 on a match.
    EXPECT_EQ(git_oid_streq(git_commit_parent_id(c.c, 0), c2.c_str()), 0);
    EXPECT_EQ(git_oid_streq(git_commit_parent_id(c.c, 1), c3.c_str()), 0);
    // Re-merging the parents conflicts on the file both sides changed.
    git_oid base;
    ASSERT_EQ(git_merge_base(&base, repo.repo(), git_commit_parent_id(c.c, 0),
                             git_commit_parent_id(c.c, 1)),
              0);
    EXPECT_EQ(git_oid_streq(&base, c1.c_str()), 0);
  }
  {
    Commit c(repo.repo(), c5);
    EXPECT_STREQ(git_commit_author(c.c)->email, "");
    EXPECT_STREQ(git_commit_author(c.c)->name, "");
  }
  EXPECT_EQ(blob_at(repo.repo(), m, "src/a.c"), "int a = 3;\n");
  // The merge's tree is what was staged on main, not the side's changes.
  EXPECT_EQ(blob_at(repo.repo(), m, "latin1.txt"), "caf\xe9\n");
  EXPECT_EQ(blob_at(repo.repo(), c3, "moved/latin1.txt"), "caf\xe9\n");
  EXPECT_EQ(blob_at(repo.repo(), c3, "latin1.txt"), "<missing>");
  EXPECT_EQ(blob_at(repo.repo(), c3, "bin/blob.dat"), "<missing>");
  // Removing the file on side leaves the older commit untouched.
  EXPECT_EQ(blob_at(repo.repo(), c1, "bin/blob.dat"), std::string("\0\x01\x02", 3));
  EXPECT_EQ(blob_at(repo.repo(), c5, "odd\xff/name\xfe.c"), "x\n");
  EXPECT_TRUE(std::filesystem::exists(repo.path() / "odd\xff/name\xfe.c"));
  EXPECT_FALSE(std::filesystem::exists(repo.path() / "moved/latin1.txt"));  // main's work tree

  GitFixture bare(GitFixture::Layout::bare);
  EXPECT_TRUE(git_repository_is_bare(bare.repo()));
  GitFixture empty;
  // Compared with 1 because a negative result would mean an error.
  EXPECT_EQ(git_repository_head_unborn(empty.repo()), 1);
}

}  // namespace
}  // namespace quarn::test
