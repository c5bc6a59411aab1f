#pragma once
// The per-commit work of the history walk (diffs, re-merges) on worker threads, and the
// progress events that follow it.
#include <git2.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "analyzer/collect/changes.h"
#include "analyzer/collect/objects.h"
#include "analyzer/progress.h"

namespace quarn::analyzer {

// Sends a "commits" event for every 250th finished commit, each once, in order, never past the
// number of commits the walk records.
class CommitProgress {
 public:
  CommitProgress(ProgressEmitter& emitter, uint64_t budget) : emitter_(emitter), budget_(budget) {}
  // The count of finished commits at which the next event is due.
  uint64_t next_due() const;
  void finished(uint64_t count);

 private:
  static constexpr uint64_t kEvery = 250;
  ProgressEmitter& emitter_;
  uint64_t budget_;
  uint64_t next_ = kEvery;
};

// Runs the work of the commits the walk hands over, each on a worker thread with a repository
// handle of its own, or inline when there are no workers. Tasks are taken in the order they
// are given. Finished work is counted so that progress follows it.
//
// Every thread of the walk's work belongs to the pool: the workers, and the one job that runs
// beside them (the merge-base search, which hands the pool the merges whose base it found).
// The pool ends that job first and then the workers, whatever way its owner leaves.
class WorkPool {
 public:
  // `unreadable`, when given, notes the objects the work needs that no object folder holds, or
  // that one holds damaged; `deepest_merge`, when given, as ChangeReader's.
  WorkPool(const std::string& repo_path, std::shared_ptr<ObjectStore> store, unsigned threads,
           bool detect_conflicts, UnreadableObjects* unreadable = nullptr,
           std::atomic<size_t>* deepest_merge = nullptr);
  ~WorkPool();
  WorkPool(const WorkPool&) = delete;
  WorkPool& operator=(const WorkPool&) = delete;

  // What a commit needs beyond what the walk read.
  enum class Work { none, now, later };
  // A diff, a re-merge once its merge base is known, or nothing (an octopus merge, or a merge
  // when conflicts are not wanted).
  static Work work_for(const WalkedCommit& c, bool detect_conflicts);

  // A commit whose record is wanted: with nothing to read it counts as done at once; work
  // `later` waits for start(). Returns its number.
  size_t add(WalkedCommit commit, Work work);
  // Work for a task given before: two-parent merges get theirs once their merge base is known.
  void start(size_t n);
  // One more worker, for the core the walk kept busy until it ended; none when the work runs
  // inline.
  void add_worker();
  // No more tasks come from the walk: idle workers take what waits, however little.
  void flush();

  // Runs `job` on a thread of its own beside the workers, once. It may give the pool work
  // (start, flush) and should return soon once `stop` is set.
  void run_beside(std::function<void(const std::atomic<bool>& stop)> job);
  // Tells the job beside to stop.
  void stop_beside();
  // Waits for the job beside to end.
  void join_beside();

  WalkedCommit& commit(size_t n);
  // Waits for task n, sending the progress due meanwhile; the task's changes.
  CommitChanges take(size_t n, CommitProgress& progress);
  uint64_t done();
  // Drops the tasks not started yet and forgets all of them; the count of finished work stays.
  void discard();
  std::chrono::nanoseconds merge_time() const;

 private:
  struct Task {
    WalkedCommit commit;
    CommitChanges changes;
    bool done = false;
  };

  void run(Task& task, ChangeReader* reader, const std::string& error) const;
  void run_inline(Task& task, std::unique_lock<std::mutex>& lock);
  void queue(size_t n);
  void work();

  static constexpr size_t kBatch = 16;
  static constexpr size_t kWakeAt = 32;
  std::string repo_path_;
  std::shared_ptr<ObjectStore> store_;
  bool detect_conflicts_;
  UnreadableObjects* unreadable_;
  std::atomic<size_t>* deepest_merge_;
  ContentMergeAnswers content_merges_;
  std::mutex mutex_;
  std::condition_variable queued_;
  std::condition_variable finished_;
  std::deque<Task> tasks_;
  std::deque<size_t> pending_;
  uint64_t done_ = 0;
  size_t running_ = 0;
  size_t idle_ = 0;
  bool flushed_ = false;
  bool waiting_ = false;
  bool discarding_ = false;
  size_t awaited_ = 0;
  uint64_t wake_at_ = 0;
  bool stop_ = false;
  std::atomic<int64_t> merge_nanos_{0};
  std::vector<std::thread> workers_;
  std::atomic<bool> stop_beside_{false};
  std::thread beside_;
  // Without workers the tasks run on the caller's thread, through this handle.
  RepositoryPtr inline_repo_;
  std::unique_ptr<ChangeReader> inline_reader_;
  std::string inline_error_;
};

}  // namespace quarn::analyzer
