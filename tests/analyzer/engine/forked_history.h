#pragma once
// A merge whose base lies far behind it, as a history looks after `git gc`: 82 commits (a root,
// then 40 commits on main and 40 on a side branch in turns, then the merge of the side), and a
// commit-graph file for them. Both sides' last commits change the same line of shared.txt, so
// re-merging the two conflicts there; apart.txt changes on both sides far apart and merges
// cleanly.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "git/git_fixture.h"

namespace quarn::analyzer::test {

inline std::string numbered_lines(const std::string& tag, int from, int to) {
  std::string s;
  for (int i = from; i < to; ++i) s += tag + " line " + std::to_string(i) + "\n";
  return s;
}

// The commits are `step` seconds apart from `start` on; returns the merge's id.
inline std::string make_forked_history(quarn::test::GitFixture& repo, int64_t start, int64_t step) {
  const std::string apart = numbered_lines("apart", 0, 60);
  int64_t time = start;
  repo.write("shared.txt", "one\ntwo\nthree\n");
  repo.write("apart.txt", apart);
  repo.commit("root", time);
  repo.create_branch("side");
  for (int i = 0; i < 40; ++i) {
    for (const char* branch : {"main", "side"}) {
      repo.checkout(branch);
      const std::string name = std::string(branch) + "/f" + std::to_string(i % 5) + ".c";
      repo.write(name, std::to_string(i) + "\n");
      if (i == 39) {
        repo.write("shared.txt", std::string("one\n") + branch + "\nthree\n");
        repo.write("apart.txt", std::string(branch) == "main" ? "top\n" + apart : apart + "end\n");
      }
      time += step;
      repo.commit(std::string(branch) + " " + std::to_string(i), time);
    }
  }
  repo.checkout("main");
  repo.write("shared.txt", "one\nresolved\nthree\n");
  time += step;
  return repo.merge("side", "merge side", time);
}

// What `git gc` writes for the walk: the commit-graph file of every reachable commit. Today's
// git writes generation numbers of version 2 (corrected commit dates), a file the library does
// not read; with version 1 it reads the file.
inline bool write_commit_graph(const quarn::test::GitFixture& repo, int generation_version = 2) {
  const std::string command =
      "git -C '" + repo.path().string() +
      "' -c commitGraph.generationVersion=" + std::to_string(generation_version) +
      " commit-graph write --reachable >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

}  // namespace quarn::analyzer::test
