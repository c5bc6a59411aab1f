// Times the measurement of HEAD on a repository as if its whole history had changed every file:
//   quarn-measure-bench REPO [--threads N] [--rounds R]
// Prints per-round wall times and totals to standard error.
#include <git2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "analyzer/ignore_rules.h"
#include "analyzer/snapshot.h"

namespace {

// Callback for git_tree_walk that fills the History passed as payload. Returning 0 for a directory
// lets the pre-order walk descend into it, where a positive value would skip its contents;
// submodule entries are not blobs either, so they add no path.
int tree_paths(const char* root, const git_tree_entry* entry, void* payload) {
  auto& h = *static_cast<quarn::analyzer::History*>(payload);
  if (git_tree_entry_type(entry) != GIT_OBJECT_BLOB) return 0;
  // root is the parent directory with its trailing slash, or empty at the top level: "src/" and
  // "a.cpp" give "src/a.cpp".
  std::string path = std::string(root) + git_tree_entry_name(entry);
  // The size before the push is the index the path is about to get, so paths[path_index[p]] == p.
  // This must come before the move below empties path.
  h.path_index.emplace(path, h.paths.size());
  h.paths.push_back(std::move(path));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s REPO [--threads N] [--rounds R]\n", argv[0]);
    return 2;
  }
  unsigned threads = 0;
  int rounds = 3;
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    if (flag == "--threads") threads = static_cast<unsigned>(std::atoi(argv[i + 1]));
    if (flag == "--rounds") rounds = std::atoi(argv[i + 1]);
  }

  git_libgit2_init();
  git_repository* repo = nullptr;
  if (git_repository_open(&repo, argv[1]) != 0) {
    std::fprintf(stderr, "cannot open %s: %s\n", argv[1], git_error_last()->message);
    return 1;
  }
  quarn::analyzer::History history;
  {
    git_object* tree = nullptr;
    // The ^{tree} suffix peels the commit to its tree, which makes the cast below valid.
    if (git_revparse_single(&tree, repo, "HEAD^{tree}") != 0) {
      std::fprintf(stderr, "no HEAD tree: %s\n", git_error_last()->message);
      return 1;
    }
    git_tree_walk(reinterpret_cast<git_tree*>(tree), GIT_TREEWALK_PRE, tree_paths, &history);
    git_object_free(tree);
  }
  // Null for a bare repository, in which case the rules are loaded without a directory.
  const char* workdir = git_repository_workdir(repo);
  const quarn::analyzer::IgnoreRules rules = quarn::analyzer::load_ignore_rules(
      workdir ? std::optional<std::filesystem::path>(workdir) : std::nullopt);

  using Clock = std::chrono::steady_clock;
  double best = 1e300;
  std::size_t measured = 0;
  uint64_t lines = 0;
  for (int r = 0; r < rounds; ++r) {
    // Only the measurement is timed; the tree walk and rule loading are done once, before the
    // rounds.
    const auto start = Clock::now();
    auto snapshot = quarn::analyzer::measure_snapshot(repo, history, rules, threads);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!snapshot) {
      std::fprintf(stderr, "measure failed: %s\n", snapshot.error().c_str());
      return 1;
    }
    // Overwritten each round, so the final totals describe the last round, not a sum.
    measured = snapshot->size();
    lines = 0;
    for (const auto& [index, m] : *snapshot) lines += m.lines;
    best = std::min(best, ms);
    std::fprintf(stderr, "round %d: %.1f ms\n", r + 1, ms);
  }
  std::fprintf(stderr, "paths %zu, measured %zu, lines %llu, threads %u, best %.1f ms\n",
               history.paths.size(), measured, static_cast<unsigned long long>(lines), threads,
               best);
  git_repository_free(repo);
  git_libgit2_shutdown();
  return 0;
}
