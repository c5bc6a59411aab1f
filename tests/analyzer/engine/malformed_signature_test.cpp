// Commits whose signatures the library refuses while git shows them: an author without an
// e-mail in angle brackets, a time past 64 bits, a time that is no number. One such commit
// must not end the analysis: its author key is the next choice (the name when there is no
// e-mail) and a time that cannot be read is 0, as git shows it; wherever it stands, HEAD
// included, and however the walk reads the history.
#include <git2.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analyzer/collect/collect.h"
#include "every_file_analysis.h"
#include "forked_history.h"
#include "git/git_fixture.h"

namespace quarn::analyzer {
namespace {

using quarn::test::GitFixture;

constexpr int64_t kSignedAt = 1'700'000'000;

// A commit of the staged files on HEAD, written byte for byte with these signature lines;
// the branch moves to it.
std::string raw_commit(GitFixture& repo, const std::string& author, const std::string& committer) {
  git_index* index = nullptr;
  EXPECT_EQ(git_repository_index(&index, repo.repo()), 0);
  git_oid tree;
  EXPECT_EQ(git_index_write_tree(&tree, index), 0);
  git_index_free(index);
  std::string text = "tree " + std::string(git_oid_tostr_s(&tree)) + "\n";
  text += "parent " + repo.head_id() + "\n";
  text += "author " + author + "\ncommitter " + committer + "\n\nfix the parser\n";
  git_odb* odb = nullptr;
  EXPECT_EQ(git_repository_odb(&odb, repo.repo()), 0);
  git_oid id;
  EXPECT_EQ(git_odb_write(&id, odb, text.data(), text.size(), GIT_OBJECT_COMMIT), 0);
  git_odb_free(odb);
  git_reference* ref = nullptr;
  EXPECT_EQ(git_reference_create(&ref, repo.repo(), "refs/heads/main", &id, 1, "raw"), 0);
  git_reference_free(ref);
  return git_oid_tostr_s(&id);
}

History walk(GitFixture& repo, unsigned threads) {
  FixedClock clock((kSignedAt + 86400) * 1000);
  NoProgress quiet;
  CollectSettings settings;
  settings.clock = &clock;
  settings.threads = threads;
  auto history = collect_history(repo.repo(), {}, {}, quiet, settings);
  EXPECT_TRUE(history.ok()) << (history.ok() ? "" : history.error());
  return history.ok() ? std::move(history).value() : History{};
}

TEST(MalformedSignature, ACommitGitShowsIsRecordedAndTheAnalysisGoesOn) {
  const std::string good = "Ada <ada@example.org> " + std::to_string(kSignedAt) + " +0000";
  struct Case {
    const char* name;
    std::string author;
    std::string committer;
    const char* key;  // the commit's author key
    int64_t time;     // its time in the History
  } cases[] = {
      {"an author without an e-mail", "Ada Lovelace " + std::to_string(kSignedAt) + " +0000", good,
       "Ada Lovelace", kSignedAt},
      {"an author's time past 64 bits", "Ada <ada@example.org> 99999999999999999999 +0000", good,
       "ada@example.org", kSignedAt},
      {"an author's time that is no number", "Ada <ada@example.org> notanumber +0000", good,
       "ada@example.org", kSignedAt},
      {"a committer's time past 64 bits", good, "Ada <ada@example.org> 99999999999999999999 +0000",
       "ada@example.org", 0},
      {"a committer's time that is no number", good, "Ada <ada@example.org> notanumber +0000",
       "ada@example.org", 0},
      {"a committer without an e-mail", good, "Ada", "ada@example.org", 0},
  };
  // Where the odd commit stands, and whether a commit-graph file leads the walk (which then
  // reads each commit's text beside its changes).
  const struct Shape {
    bool at_head;
    bool graph;
  } shapes[] = {{true, false}, {true, true}, {false, false}};
  for (const Case& c : cases) {
    for (const auto& [at_head, graph] : shapes) {
      SCOPED_TRACE(std::string(c.name) + (at_head ? ", at HEAD" : ", below HEAD") +
                   (graph ? ", with a commit-graph file" : ""));
      GitFixture repo;
      repo.write("src/a.c", "int a;\n");
      repo.commit("add a", kSignedAt - 2000);
      repo.write("src/a.c", "int a = 1;\n");
      raw_commit(repo, c.author, c.committer);
      if (!at_head) {
        repo.write("src/a.c", "int a = 2;\n");
        repo.commit("more", kSignedAt + 1000);
      }
      if (graph) {
        ASSERT_TRUE(test::write_commit_graph(repo));
      }
      for (const unsigned threads : {1u, 3u}) {
        History h = walk(repo, threads);
        ASSERT_EQ(h.commits.size(), at_head ? 2u : 3u);
        // Newest first: a commit at time 0 comes last.
        const CommitRecord& odd = c.time == 0 ? h.commits.back() : h.commits[at_head ? 0 : 1];
        EXPECT_EQ(odd.author, c.key);
        EXPECT_EQ(odd.time, c.time);
        EXPECT_EQ(h.first_commit, std::min<int64_t>(c.time, kSignedAt - 2000));
      }
      auto report = test::analyze_every_file(repo.path().string(), kSignedAt + 86400);
      ASSERT_TRUE(report.ok()) << report.error();
      ASSERT_EQ(report->files.size(), 1u);
      EXPECT_EQ(report->files[0].changes, at_head ? 2u : 3u);
      if (at_head && !graph) {
        // The structure split reads the same history.
        auto split = analyze_structure_job(repo.path().string(), "src/a.c");
        EXPECT_TRUE(split.ok()) << split.error();
      }
    }
  }
}

}  // namespace
}  // namespace quarn::analyzer
