// Times the merge-base search of every two-parent merge of a repository on the graph the walk
// would hold (read as the library's search reads it: from the commit-graph file where there is
// one), and prints each answer, so that two builds, or two layouts of one history, can be
// compared answer for answer.
//   quarn-merge-base-bench REPO [--threads N] > bases.txt
#include <git2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "analyzer/collect/merge_base.h"

using quarn::analyzer::CommitGraph;
using quarn::analyzer::CommitGraphFile;
using quarn::analyzer::GraphCommit;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s REPO [--threads N]\n", argv[0]);
    return 2;
  }
  unsigned threads = 8;
  for (int i = 2; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--threads") == 0)
      threads = static_cast<unsigned>(std::atoi(argv[++i]));
  }
  git_libgit2_init();
  git_repository* repo = nullptr;
  if (git_repository_open(&repo, argv[1]) < 0) {
    std::fprintf(stderr, "cannot open %s\n", argv[1]);
    return 1;
  }
  git_revwalk* walk = nullptr;
  git_revwalk_new(&walk, repo);
  git_revwalk_push_glob(walk, "refs/heads/*");
  git_revwalk_sorting(walk, GIT_SORT_TIME);
  const std::shared_ptr<const CommitGraphFile> file =
      CommitGraphFile::open(std::string(git_repository_commondir(repo)) + "objects");
  CommitGraph graph([](const git_oid&, GraphCommit&) { return false; });
  std::vector<std::pair<git_oid, git_oid>> pairs;
  git_oid id;
  while (git_revwalk_next(&id, walk) == 0) {
    git_commit* c = nullptr;
    if (git_commit_lookup(&c, repo, &id) < 0) continue;
    GraphCommit commit;
    if (quarn::analyzer::read_graph_commit(repo, file.get(), id, commit)) graph.add(id, commit);
    if (git_commit_parentcount(c) == 2) {
      pairs.emplace_back(*git_commit_parent_id(c, 0), *git_commit_parent_id(c, 1));
    }
    git_commit_free(c);
  }
  git_revwalk_free(walk);
  const auto start = std::chrono::steady_clock::now();
  const auto bases = graph.merge_bases(pairs, threads);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  for (const auto& b : bases) std::printf("%s\n", b ? git_oid_tostr_s(&*b) : "none");
  std::fprintf(stderr, "%zu merges, %u threads: %.3f s\n", pairs.size(), threads, seconds);
  git_repository_free(repo);
  git_libgit2_shutdown();
  return 0;
}
