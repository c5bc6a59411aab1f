#pragma once
// Histories and HEAD measurements written out by hand, for report building and scoring tests.
#include <algorithm>
#include <string>
#include <vector>

#include "analyzer/history.h"
#include "analyzer/snapshot.h"

namespace quarn::analyzer::test {

struct HistoryBuilder {
  History history;
  SnapshotMap measures;

  PathIndex path(const std::string& p) {
    return intern_path(history.paths, history.path_index, p);
  }

  // Commits are given newest first, as the walk records them.
  HistoryBuilder& commit(int64_t time, const std::string& author,
                         const std::vector<std::string>& paths, bool bugfix = false) {
    CommitRecord c;
    c.author = author;
    c.time = time;
    c.is_bugfix = bugfix;
    for (const auto& p : paths) c.paths.push_back(path(p));
    std::sort(c.paths.begin(), c.paths.end());
    c.paths.erase(std::unique(c.paths.begin(), c.paths.end()), c.paths.end());
    add(std::move(c));
    return *this;
  }

  HistoryBuilder& merge(int64_t time, const std::string& author, bool bugfix = false) {
    CommitRecord c;
    c.author = author;
    c.time = time;
    c.is_bugfix = bugfix;
    c.is_merge = true;
    ++history.merge_commits;
    add(std::move(c));
    return *this;
  }

  // Present at HEAD with the given measure.
  HistoryBuilder& at_head(const std::string& p, FileMeasure m = {}) {
    measures[path(p)] = m;
    return *this;
  }

 private:
  void add(CommitRecord c) {
    if (history.commits.empty()) {
      history.first_commit = history.last_commit = c.time;
    } else {
      history.first_commit = std::min(history.first_commit, c.time);
      history.last_commit = std::max(history.last_commit, c.time);
    }
    history.commits.push_back(std::move(c));
  }
};

}  // namespace quarn::analyzer::test
