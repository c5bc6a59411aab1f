#include "analyzer/collect/work_pool.h"

#include <algorithm>
#include <limits>
#include <new>
#include <system_error>

namespace quarn::analyzer {

uint64_t CommitProgress::next_due() const {
  return next_ <= budget_ ? next_ : std::numeric_limits<uint64_t>::max();
}

void CommitProgress::finished(uint64_t count) {
  count = std::min(count, budget_);
  while (next_ <= count) {
    emitter_.emit_progress({"commits", static_cast<uint32_t>(next_), 0});
    next_ += kEvery;
  }
}

WorkPool::WorkPool(const std::string& repo_path, std::shared_ptr<ObjectStore> store,
                   unsigned threads, bool detect_conflicts, UnreadableObjects* unreadable,
                   std::atomic<size_t>* deepest_merge)
    : repo_path_(repo_path),
      store_(std::move(store)),
      detect_conflicts_(detect_conflicts),
      unreadable_(unreadable),
      deepest_merge_(deepest_merge) {
  for (unsigned t = 0; t < threads; ++t) {
    try {
      workers_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      break;  // no more threads to be had (a limit on processes or address space): fewer work
    }
  }
  if (workers_.empty()) {
    ObjectReader* objects = nullptr;
    inline_repo_ = open_with_reader(repo_path_, store_, &objects, unreadable_);
    if (inline_repo_) {
      inline_reader_ = std::make_unique<ChangeReader>(inline_repo_.get(), *objects, false,
                                                      &content_merges_, deepest_merge_);
    } else {
      inline_error_ = git_error_text();
    }
  }
}

WorkPool::~WorkPool() {
  // The job beside gives the workers work: it ends first.
  stop_beside();
  join_beside();
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  queued_.notify_all();
  for (auto& w : workers_) w.join();
}

WorkPool::Work WorkPool::work_for(const WalkedCommit& c, bool detect_conflicts) {
  if (c.parent_count <= 1) return Work::now;
  return detect_conflicts && c.parent_count == 2 ? Work::later : Work::none;
}

size_t WorkPool::add(WalkedCommit commit, Work work) {
  std::unique_lock lock(mutex_);
  tasks_.emplace_back();
  Task& task = tasks_.back();
  task.commit = std::move(commit);
  const size_t n = tasks_.size() - 1;
  if (work == Work::later) return n;
  if (work == Work::none) {
    task.done = true;
    ++done_;
    return n;
  }
  if (workers_.empty()) {
    run_inline(task, lock);
    return n;
  }
  queue(n);
  return n;
}

void WorkPool::start(size_t n) {
  std::unique_lock lock(mutex_);
  if (workers_.empty()) {
    run_inline(tasks_[n], lock);
    return;
  }
  queue(n);
}

void WorkPool::add_worker() {
  std::lock_guard lock(mutex_);
  if (workers_.empty()) return;
  try {
    workers_.emplace_back([this] { work(); });
  } catch (const std::system_error&) {
    // The workers there are do the work.
  }
}

void WorkPool::flush() {
  {
    std::lock_guard lock(mutex_);
    flushed_ = true;
  }
  queued_.notify_all();
}

void WorkPool::run_beside(std::function<void(const std::atomic<bool>& stop)> job) {
  beside_ = std::thread([this, job = std::move(job)] { job(stop_beside_); });
}

void WorkPool::stop_beside() {
  stop_beside_ = true;
  stop_beside_.notify_all();
}

void WorkPool::join_beside() {
  if (beside_.joinable()) beside_.join();
}

WalkedCommit& WorkPool::commit(size_t n) {
  std::lock_guard lock(mutex_);
  return tasks_[n].commit;
}

CommitChanges WorkPool::take(size_t n, CommitProgress& progress) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (done_ >= progress.next_due()) {
      const uint64_t done = done_;
      lock.unlock();
      progress.finished(done);
      lock.lock();
      continue;
    }
    if (tasks_[n].done) break;
    awaited_ = n;
    wake_at_ = progress.next_due();
    waiting_ = true;
    finished_.wait(lock, [&] { return tasks_[n].done || done_ >= wake_at_; });
    waiting_ = false;
  }
  return std::move(tasks_[n].changes);
}

uint64_t WorkPool::done() {
  std::lock_guard lock(mutex_);
  return done_;
}

void WorkPool::discard() {
  std::unique_lock lock(mutex_);
  pending_.clear();
  discarding_ = true;
  finished_.wait(lock, [&] { return running_ == 0; });
  discarding_ = false;
  tasks_.clear();
  done_ = 0;
}

std::chrono::nanoseconds WorkPool::merge_time() const {
  int64_t total = merge_nanos_.load();
  if (inline_reader_) total += inline_reader_->merge_time().count();
  return std::chrono::nanoseconds(total);
}

// `reader` is null when its repository handle could not be opened, for the reason `error`.
void WorkPool::run(Task& task, ChangeReader* reader, const std::string& error) const {
  if (!reader) {
    task.changes.failed = true;
    task.changes.error = error;
    return;
  }
  // Memory that runs out (a limit on the address space) fails the commit, and with it the
  // analysis with a sentence, instead of ending the program from a worker thread.
  try {
    task.changes = reader->read(task.commit, detect_conflicts_);
  } catch (const std::bad_alloc&) {
    task.changes = CommitChanges{};
    task.changes.failed = true;
    task.changes.error = "there was not enough memory to read it";
  }
}

// Runs a task on the calling thread, which holds `lock`, when there are no workers.
void WorkPool::run_inline(Task& task, std::unique_lock<std::mutex>& lock) {
  lock.unlock();
  run(task, inline_reader_.get(), inline_error_);
  lock.lock();
  task.done = true;
  ++done_;
  finished_.notify_all();
}

// Called with the lock held. An idle worker is woken once a batch of tasks waits (each takes up
// to a batch at a time): waking a thread costs more than a diff of a small commit.
void WorkPool::queue(size_t n) {
  pending_.push_back(n);
  if (idle_ > 0 && (pending_.size() >= kWakeAt || flushed_)) queued_.notify_one();
}

void WorkPool::work() {
  ObjectReader* objects = nullptr;
  RepositoryPtr repo = open_with_reader(repo_path_, store_, &objects, unreadable_);
  const std::string open_error = repo ? std::string() : git_error_text();
  std::unique_ptr<ChangeReader> reader;
  if (repo) {
    reader = std::make_unique<ChangeReader>(repo.get(), *objects, false, &content_merges_,
                                            deepest_merge_);
  }
  // Tasks by address: the list of tasks may grow meanwhile, which moves no task but changes how
  // an index finds one.
  std::vector<Task*> batch;
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    queued_.wait(lock, [&] {
      return stop_ || pending_.size() >= kWakeAt || (flushed_ && !pending_.empty());
    });
    --idle_;
    if (stop_) break;
    batch.clear();
    while (!pending_.empty() && batch.size() < kBatch) {
      batch.push_back(&tasks_[pending_.front()]);
      pending_.pop_front();
    }
    ++running_;
    lock.unlock();
    const int64_t merged_before = reader ? reader->merge_time().count() : 0;
    for (Task* task : batch) run(*task, reader.get(), open_error);
    if (reader) merge_nanos_ += reader->merge_time().count() - merged_before;
    lock.lock();
    --running_;
    for (Task* task : batch) task->done = true;
    done_ += batch.size();
    if ((waiting_ && (tasks_[awaited_].done || done_ >= wake_at_)) ||
        (discarding_ && running_ == 0)) {
      finished_.notify_all();
    }
  }
}

}  // namespace quarn::analyzer
