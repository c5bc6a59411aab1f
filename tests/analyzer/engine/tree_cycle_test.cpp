// A tree stored under the id of one of its own folders: git names every object by the hash of
// its content, so no sound repository holds one, but objects are read as stored and a damaged or
// crafted repository can. Every walk of it must end, the analysis with a sentence that says so.
#include <git2/sys/odb_backend.h>
#include <gtest/gtest.h>

#include <string>

#include "analyzer/driver.h"
#include "analyzer/git_ptr.h"
#include "analyzer/split/split.h"
#include "every_file_analysis.h"
#include "git/git_fixture.h"

namespace quarn::analyzer {
namespace {

using quarn::test::GitFixture;

// Makes HEAD a commit whose tree is stored under `tree`, and holds a file beside a folder "sub"
// that is that same tree again; returns the id's hex.
std::string commit_a_tree_that_holds_itself(GitFixture& repo) {
  git_oid tree;
  EXPECT_EQ(git_oid_fromstr(&tree, "ab00000000000000000000000000000000000001"), 0);
  git_oid blob;
  EXPECT_EQ(git_blob_create_from_buffer(&blob, repo.repo(), "int a;\n", 7), 0);
  std::string entries = "100644 a.c";
  entries.push_back('\0');
  entries.append(reinterpret_cast<const char*>(blob.id), GIT_OID_RAWSZ);
  entries += "40000 sub";
  entries.push_back('\0');
  entries.append(reinterpret_cast<const char*>(tree.id), GIT_OID_RAWSZ);
  // Written as a loose object under `tree`, which is not the hash of its bytes.
  git_odb* raw_odb = nullptr;
  EXPECT_EQ(git_repository_odb(&raw_odb, repo.repo()), 0);
  const GitPtr<git_odb, git_odb_free> odb(raw_odb);
  git_odb_backend* loose = nullptr;
  const std::string objects = std::string(git_repository_path(repo.repo())) + "objects";
  EXPECT_EQ(git_odb_backend_loose(&loose, objects.c_str(), -1, 0, 0, 0), 0);
  EXPECT_EQ(loose->write(loose, &tree, entries.data(), entries.size(), GIT_OBJECT_TREE), 0);
  loose->free(loose);

  const std::string hex = git_oid_tostr_s(&tree);
  const std::string head = repo.head_id();
  const std::string text = "tree " + hex + "\nparent " + head +
                           "\nauthor A <a@example.org> 2000 +0000\n"
                           "committer A <a@example.org> 2000 +0000\n\nloop\n";
  git_oid commit;
  EXPECT_EQ(git_odb_write(&commit, odb.get(), text.data(), text.size(), GIT_OBJECT_COMMIT), 0);
  git_reference* ref = nullptr;
  EXPECT_EQ(git_reference_create(&ref, repo.repo(), "refs/heads/main", &commit, 1, "loop"), 0);
  git_reference_free(ref);
  return hex;
}

TEST(TreeCycle, TheAnalysisEndsSayingTheRepositoryIsDamaged) {
  GitLibrary library;
  GitFixture repo;
  repo.write("a.c", "int a;\n");
  repo.commit("one", 1000);
  const std::string tree = commit_a_tree_that_holds_itself(repo);
  const std::string sentence = "tree " + tree + " holds itself: the repository is damaged";

  auto report = test::analyze_every_file(repo.path().string(), 3000);
  ASSERT_FALSE(report.ok());
  EXPECT_NE(report.error().find(sentence), std::string::npos) << report.error();

  // The split follows one path down, which ends however often the tree holds itself.
  auto split = analyze_structure_job(repo.path().string(), "sub/sub/sub/a.c");
  EXPECT_TRUE(split.ok()) << split.error();
}

}  // namespace
}  // namespace quarn::analyzer
