#pragma once
// The per-commit half of the history walk: which paths each non-merge commit changed and on
// which paths each two-parent merge conflicts. Commits are read on worker threads, each with
// a repository handle of its own, and handed back strictly in walk order.
#include <git2.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quarn::analyzer {

// One commit as the sequential walk saw it, or the walk's own failure at that point.
struct WalkedCommit {
  git_oid id{};
  int64_t time = 0;
  std::string author;  // author key
  bool is_bugfix = false;
  unsigned parent_count = 0;
  bool failed = false;
  std::string error;

  static WalkedCommit failure(std::string message) {
    WalkedCommit c;
    c.failed = true;
    c.error = std::move(message);
    return c;
  }
};

struct CommitChanges {
  // Non-merge commits: the path of every delta in diff order (paths that are not valid UTF-8
  // left out), or the library's failure.
  std::vector<std::string> paths;
  bool failed = false;
  std::string error;
  // Two-parent merges when conflicts are wanted: the conflicting paths, absent when the merge
  // could not be redone.
  std::optional<std::vector<std::string>> conflicts;
};

struct ChangeSettings {
  bool detect_conflicts = true;
  unsigned threads = 0;  // 0: one per core
};

// Reads the changes of one commit at a time through one repository handle.
class ChangeReader {
 public:
  explicit ChangeReader(git_repository* repo);
  CommitChanges read(const WalkedCommit& commit, bool detect_conflicts);

 private:
  CommitChanges diff_commit(const git_oid& id);

  git_repository* repo_;
  git_diff_options diff_options_;
  git_diff_find_options find_options_;
};

// Produces the changes of every walked commit; take(i) waits for commit i.
class ChangeStream {
 public:
  ChangeStream(git_repository* repo, const std::vector<WalkedCommit>& commits,
               const ChangeSettings& settings);
  ~ChangeStream();
  ChangeStream(const ChangeStream&) = delete;
  ChangeStream& operator=(const ChangeStream&) = delete;

  // Each index once, in ascending order.
  CommitChanges take(size_t index);

 private:
  void work();
  void run_chunk(ChangeReader& reader, size_t chunk);

  const std::vector<WalkedCommit>& commits_;
  ChangeSettings settings_;
  std::string repo_path_;
  std::vector<CommitChanges> results_;
  std::unique_ptr<ChangeReader> inline_reader_;  // when no worker runs

  size_t chunk_count_ = 0;
  std::unique_ptr<std::atomic<bool>[]> chunk_done_;
  std::atomic<size_t> next_chunk_{0};
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<std::thread> workers_;
};

}  // namespace quarn::analyzer
