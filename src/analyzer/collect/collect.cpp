#include "analyzer/collect/collect.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "analyzer/collect/changes.h"
#include "analyzer/collect/commit_walk.h"
#include "analyzer/collect/merge_base.h"
#include "analyzer/git_ptr.h"
#include "analyzer/path_rules.h"
#include "common/unicode.h"
#include "common/utf8.h"

namespace quarn::analyzer {
namespace {

constexpr uint32_t kProgressEvery = 250;
constexpr size_t kLibraryWindowBytes = size_t{16} << 20;
constexpr size_t kLibraryMappedBytes = size_t{64} << 20;

// Words a first line must hold, as a whole word, for a commit to count as a bug fix.
constexpr std::array<std::string_view, 22> kBugfixWords{
    "fix",     "bug",     "bugs",     "fixes",     "fixed",      "patch",     "issue",  "crash",
    "fixing",  "bugfix",  "hotfix",   "broken",    "defect",     "repair",    "fehler", "behebt",
    "crashes", "behoben", "bugfixes", "korrektur", "regression", "workaround"};

bool is_bugfix_word(std::string_view word) {
  return std::find(kBugfixWords.begin(), kBugfixWords.end(), word) != kBugfixWords.end();
}

// The start of the window: `now` minus `days` whole days, held inside the int64 range.
int64_t window_start(int64_t now, int64_t days) {
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  int64_t seconds = 0;
  if (__builtin_mul_overflow(days, int64_t{86400}, &seconds)) return days > 0 ? kMin : kMax;
  int64_t since = 0;
  if (__builtin_sub_overflow(now, seconds, &since)) return seconds > 0 ? kMin : kMax;
  return since;
}

std::string head_branch_name(git_reference* head) {
  const char* name = git_reference_shorthand(head);
  if (name && is_valid_utf8(name)) return name;
  return "HEAD";
}

// Author keys repeat across thousands of commits: compute each distinct signature once.
class AuthorKeys {
 public:
  const std::string& key(const git_signature* sig) {
    std::string raw = sig && sig->email ? sig->email : "";
    raw.push_back('\0');
    if (sig && sig->name) raw += sig->name;
    auto it = keys_.find(raw);
    if (it == keys_.end()) {
      std::string_view email = sig && sig->email ? sig->email : "";
      std::string_view name = sig && sig->name ? sig->name : "";
      it = keys_.emplace(std::move(raw), author_key(email, name)).first;
    }
    return it->second;
  }

 private:
  std::unordered_map<std::string, std::string> keys_;
};

// Which paths the walk keeps; each distinct path is judged once.
class PathTable {
 public:
  PathTable(History& history, const IgnoreRules& rules) : history_(history), rules_(rules) {}

  // The path's index, or nothing when the path is excluded.
  std::optional<PathIndex> admit(const std::string& path) {
    auto known = history_.path_index.find(path);
    if (known != history_.path_index.end()) return known->second;
    if (excluded_.count(path)) return std::nullopt;
    if (is_excluded_path(path, rules_)) {
      excluded_.insert(path);
      return std::nullopt;
    }
    return intern_path(history_.paths, history_.path_index, path);
  }

 private:
  History& history_;
  const IgnoreRules& rules_;
  std::unordered_set<std::string> excluded_;
};

// The merge base of each of `merges`, from the graph of every commit the walk read (commits it
// did not read are read on demand). The searches run in batches on up to `threads` threads, and
// `found(i)` follows each merge of a finished batch, so that its re-merge starts while the next
// batch is searched.
void find_merge_bases(git_repository* repo, const std::vector<WalkedCommit>& walked,
                      std::vector<WalkedCommit>& merges, unsigned threads,
                      const std::function<void(size_t)>& found) {
  CommitGraph graph([repo](const git_oid& id, int64_t& time, std::vector<git_oid>& parents) {
    if (!repo) return false;
    git_commit* raw = nullptr;
    if (git_commit_lookup(&raw, repo, &id) < 0) return false;
    CommitPtr commit(raw);
    time = git_commit_time(commit.get());
    const unsigned n = git_commit_parentcount(commit.get());
    for (unsigned p = 0; p < n; ++p) parents.push_back(*git_commit_parent_id(commit.get(), p));
    return true;
  });
  for (const WalkedCommit& c : walked) graph.add(c.id, c.time, c.parents);
  constexpr size_t kBatch = 256;
  for (size_t start = 0; start < merges.size(); start += kBatch) {
    const size_t end = std::min(merges.size(), start + kBatch);
    std::vector<std::pair<git_oid, git_oid>> pairs;
    std::vector<size_t> at;
    for (size_t i = start; i < end; ++i) {
      const WalkedCommit& c = merges[i];
      if (c.parent_count == 2) {
        pairs.emplace_back(c.parents[0], c.parents[1]);
        at.push_back(i);
      }
    }
    const std::vector<std::optional<git_oid>> bases = graph.merge_bases(pairs, threads);
    git_error_clear();
    for (size_t k = 0; k < at.size(); ++k) {
      if (bases[k]) {
        merges[at[k]].has_base = true;
        merges[at[k]].base = *bases[k];
      }
    }
    for (size_t i = start; i < end; ++i) found(i);
  }
}

}  // namespace

int64_t unix_now() {
  int64_t now = system_clock().now_unix_seconds();
  return now < 0 ? 0 : now;
}

bool is_excluded_path(std::string_view path, const IgnoreRules& rules) {
  return is_generated_path(path) || is_ignored(rules, path);
}

bool is_bugfix_message(std::string_view message) {
  if (message.empty()) return false;
  std::string_view line = message.substr(0, message.find('\n'));
  if (line.size() < message.size() && !line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (!is_valid_utf8(line)) return false;
  const std::string lower = to_lower(line);
  std::string_view text = lower;
  size_t pos = 0;
  size_t word_start = std::string_view::npos;
  while (pos < text.size()) {
    const size_t at = pos;
    const unsigned char b = static_cast<unsigned char>(text[pos]);
    bool in_word;
    if (b < 0x80) {
      in_word = (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z');
      ++pos;
    } else {
      in_word = is_alphanumeric(decode_utf8(text, pos));
    }
    if (in_word) {
      if (word_start == std::string_view::npos) word_start = at;
    } else if (word_start != std::string_view::npos) {
      if (is_bugfix_word(text.substr(word_start, at - word_start))) return true;
      word_start = std::string_view::npos;
    }
  }
  return word_start != std::string_view::npos && is_bugfix_word(text.substr(word_start));
}

std::string author_key(std::string_view email, std::string_view name) {
  if (is_valid_utf8(email)) {
    std::string key = to_lower(trim_white_space(email));
    if (!key.empty()) return key;
  }
  if (is_valid_utf8(name)) {
    std::string_view trimmed = trim_white_space(name);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return "unknown";
}

namespace {

// Sends a "commits" event for every 250th finished commit, each once, in order, never past the
// number of commits the walk records.
class CommitProgress {
 public:
  CommitProgress(ProgressEmitter& emitter, uint64_t budget) : emitter_(emitter), budget_(budget) {}
  // The count of finished commits at which the next event is due.
  uint64_t next_due() const {
    return next_ <= budget_ ? next_ : std::numeric_limits<uint64_t>::max();
  }
  void finished(uint64_t count) {
    count = std::min(count, budget_);
    while (next_ <= count) {
      emitter_.emit_progress({"commits", static_cast<uint32_t>(next_), 0});
      next_ += kProgressEvery;
    }
  }

 private:
  ProgressEmitter& emitter_;
  uint64_t budget_;
  uint64_t next_ = kProgressEvery;
};

// The per-commit work of the walk (diffs, re-merges) on worker threads, each with a repository
// handle of its own, or inline when there are none. Tasks are taken in the order they are
// given; the walk hands them over as it reads the commits. Finished work is counted so that
// progress follows it.
class WorkPool {
 public:
  WorkPool(const std::string& repo_path, std::shared_ptr<ObjectStore> store, unsigned threads,
           bool detect_conflicts)
      : repo_path_(repo_path), store_(std::move(store)), detect_conflicts_(detect_conflicts) {
    for (unsigned t = 0; t < threads; ++t) workers_.emplace_back([this] { work(); });
    if (workers_.empty()) {
      ObjectReader* objects = nullptr;
      inline_repo_ = open_with_reader(repo_path_, store_, &objects);
      if (inline_repo_) {
        inline_reader_ = std::make_unique<ChangeReader>(inline_repo_.get(), *objects, false);
      } else {
        inline_error_ = git_error_text();
      }
    }
  }
  ~WorkPool() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    queued_.notify_all();
    for (auto& w : workers_) w.join();
  }
  WorkPool(const WorkPool&) = delete;
  WorkPool& operator=(const WorkPool&) = delete;

  // What a commit needs beyond what the walk read.
  enum class Work { none, now, later };

  // A commit whose record is wanted: with nothing to read it counts as done at once; work
  // `later` waits for start(). Returns its number.
  size_t add(WalkedCommit commit, Work work) {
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

  // Work for a task given before: two-parent merges get theirs once their merge base is known.
  void start(size_t n) {
    std::unique_lock lock(mutex_);
    if (workers_.empty()) {
      run_inline(tasks_[n], lock);
      return;
    }
    queue(n);
  }

  // One more worker, for the core the walk kept busy until it ended; none when the work runs
  // inline.
  void add_worker() {
    std::lock_guard lock(mutex_);
    if (!workers_.empty()) workers_.emplace_back([this] { work(); });
  }

  // No more tasks come from the walk: idle workers take what waits, however little.
  void flush() {
    {
      std::lock_guard lock(mutex_);
      flushed_ = true;
    }
    queued_.notify_all();
  }

  WalkedCommit& commit(size_t n) {
    std::lock_guard lock(mutex_);
    return tasks_[n].commit;
  }

  // Waits for task n, sending the progress due meanwhile; the task's changes.
  CommitChanges take(size_t n, CommitProgress& progress) {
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

  uint64_t done() {
    std::lock_guard lock(mutex_);
    return done_;
  }

  // Drops the tasks not started yet and forgets all of them; the count of finished work stays.
  void discard() {
    std::unique_lock lock(mutex_);
    pending_.clear();
    discarding_ = true;
    finished_.wait(lock, [&] { return running_ == 0; });
    discarding_ = false;
    tasks_.clear();
    done_ = 0;
  }

  std::chrono::nanoseconds merge_time() const {
    int64_t total = merge_nanos_.load();
    if (inline_reader_) total += inline_reader_->merge_time().count();
    return std::chrono::nanoseconds(total);
  }

 private:
  struct Task {
    WalkedCommit commit;
    CommitChanges changes;
    bool done = false;
  };

  // `reader` is null when its repository handle could not be opened, for the reason `error`.
  void run(Task& task, ChangeReader* reader, const std::string& error) const {
    if (!reader) {
      task.changes.failed = true;
      task.changes.error = error;
      return;
    }
    task.changes = reader->read(task.commit, detect_conflicts_);
  }

  // Runs a task on the calling thread, which holds `lock`, when there are no workers.
  void run_inline(Task& task, std::unique_lock<std::mutex>& lock) {
    lock.unlock();
    run(task, inline_reader_.get(), inline_error_);
    lock.lock();
    task.done = true;
    ++done_;
    finished_.notify_all();
  }

  // Called with the lock held. An idle worker is woken once a batch of tasks waits (each takes
  // up to a batch at a time): waking a thread costs more than a diff of a small commit.
  void queue(size_t n) {
    pending_.push_back(n);
    if (idle_ > 0 && (pending_.size() >= kWakeAt || flushed_)) queued_.notify_one();
  }

  void work() {
    ObjectReader* objects = nullptr;
    RepositoryPtr repo = open_with_reader(repo_path_, store_, &objects);
    const std::string open_error = repo ? std::string() : git_error_text();
    std::unique_ptr<ChangeReader> reader;
    if (repo) reader = std::make_unique<ChangeReader>(repo.get(), *objects, false);
    // Tasks by address: the list of tasks may grow meanwhile, which moves no task but changes
    // how an index finds one.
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

  static constexpr size_t kBatch = 16;
  static constexpr size_t kWakeAt = 32;
  std::string repo_path_;
  std::shared_ptr<ObjectStore> store_;
  bool detect_conflicts_;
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
  RepositoryPtr inline_repo_;
  std::unique_ptr<ChangeReader> inline_reader_;
  std::string inline_error_;
};

bool has_commit_graph(git_repository* repo) {
  std::string common = git_repository_commondir(repo);
  while (!common.empty() && common.back() == '/') common.pop_back();
  struct stat st {};
  return stat((common + "/objects/info/commit-graph").c_str(), &st) == 0 ||
         stat((common + "/objects/info/commit-graphs").c_str(), &st) == 0 ||
         stat((common + "/info/grafts").c_str(), &st) == 0 ||
         stat((common + "/shallow").c_str(), &st) == 0;
}

// What a commit needs beyond the walk: a diff, or a re-merge once its merge base is known.
WorkPool::Work work_for(const WalkedCommit& c, bool detect_conflicts) {
  if (c.parent_count <= 1) return WorkPool::Work::now;
  return detect_conflicts && c.parent_count == 2 ? WorkPool::Work::later : WorkPool::Work::none;
}

}  // namespace

Result<History> collect_history(git_repository* repo, const report::AnalysisOptions& options,
                                const IgnoreRules& rules, ProgressEmitter& emitter,
                                const CollectSettings& settings) {
  // The engine keeps its own bounded caches of what it reads. The library's object cache (a
  // process-wide setting) only held trees the walk never asks the library for twice, and grew
  // far beyond its nominal limit: it is switched off.
  git_libgit2_opts(GIT_OPT_ENABLE_CACHING, 0);
  // Objects are taken as stored, as git itself reads them: the engine's own reader does not
  // hash every object again, and the library no longer does either.
  git_libgit2_opts(GIT_OPT_ENABLE_STRICT_HASH_VERIFICATION, 0);
  // Where the library still reads packs, it maps them in windows; keeping fewer of them mapped
  // keeps its pages out of this process.
  git_libgit2_opts(GIT_OPT_SET_MWINDOW_SIZE, kLibraryWindowBytes);
  git_libgit2_opts(GIT_OPT_SET_MWINDOW_MAPPED_LIMIT, kLibraryMappedBytes);
  History history;
  {
    git_reference* raw = nullptr;
    if (git_repository_head(&raw, repo) < 0) return err(git_error_text());
    ReferencePtr head(raw);
    history.head_branch = head_branch_name(head.get());
  }

  const std::shared_ptr<ObjectStore> store =
      settings.store ? settings.store : ObjectStore::open(repo, kWalkCacheBytes);
  // The walk reads every commit through the engine's own object reader, on a handle of its own.
  ObjectReader* walk_reader = nullptr;
  RepositoryPtr walk_repo = open_with_reader(git_repository_path(repo), store, &walk_reader);
  git_error_clear();
  git_repository* walk_from = walk_repo ? walk_repo.get() : repo;
  // The library's walker is set up in any case: its errors are the walk's.
  git_revwalk* raw_walk = nullptr;
  if (git_revwalk_new(&raw_walk, walk_from) < 0) return err(git_error_text());
  RevwalkPtr library_walk(raw_walk);
  if (git_revwalk_push_head(library_walk.get()) < 0) return err(git_error_text());
  if (git_revwalk_sorting(library_walk.get(), GIT_SORT_TIME) < 0) return err(git_error_text());

  int64_t since = std::numeric_limits<int64_t>::min();
  if (options.since_days) {
    int64_t now = settings.clock->now_unix_seconds();
    since = window_start(now < 0 ? 0 : now, *options.since_days);
  }
  const uint64_t budget = options.max_commits.value_or(std::numeric_limits<uint64_t>::max());
  const bool detect = options.detect_conflicts;
  unsigned threads = settings.threads ? settings.threads : std::thread::hardware_concurrency();
  // Merge bases are searched after the walk, while the workers are busy with the other commits.
  const unsigned search_threads = std::max(1u, threads);
  // The walk itself keeps one thread busy: the workers take the others.
  threads = threads <= 1 ? 0 : threads - 1;
  WorkPool pool(git_repository_path(repo), store, threads, detect);
  CommitProgress progress(emitter, budget);

  // The recorded commits in walk order, as task numbers; a failure of the walk itself ends it.
  std::vector<size_t> order;
  std::optional<std::string> walk_error;
  // Every commit the walk read, for the merge-base searches.
  std::vector<WalkedCommit> graph_commits;

  bool walked_own = false;
  git_oid head_id;
  if (walk_reader && !has_commit_graph(repo) &&
      git_reference_name_to_id(&head_id, walk_from, "HEAD") == 0) {
    git_object* raw_object = nullptr;
    git_object* peeled = nullptr;
    if (git_object_lookup(&raw_object, walk_from, &head_id, GIT_OBJECT_ANY) == 0 &&
        git_object_peel(&peeled, raw_object, GIT_OBJECT_COMMIT) == 0) {
      head_id = *git_object_id(peeled);
      CommitWalk own(*walk_reader, settings.commits_read);
      // Without a budget every commit inside the window is recorded: its work starts as soon
      // as the walk has read it. With one, only the first commits of the final order count.
      const bool eager = !options.max_commits;
      std::vector<size_t> task_of;
      // What the merge-base searches need of a commit: its time and parents.
      const auto graph_item = [&own](CommitWalk::Node n) {
        const CommitWalk::Commit& c = own.commit(n);
        WalkedCommit item;
        item.id = c.id;
        item.time = c.time;
        item.parent_count = c.parent_count;
        item.parents.reserve(c.parent_count);
        for (uint32_t p = 0; p < c.parent_count; ++p) item.parents.push_back(own.parent(n, p));
        return item;
      };
      const auto make = [&own, &graph_item](CommitWalk::Node n) {
        WalkedCommit item = graph_item(n);
        item.author = own.author_key(own.commit(n).author);
        item.is_bugfix = own.commit(n).is_bugfix;
        return item;
      };
      const size_t kNone = std::numeric_limits<size_t>::max();
      const auto visited = [&](CommitWalk::Node n) {
        if (task_of.size() <= n) task_of.resize(n + 1, kNone);
        if (eager && own.commit(n).time >= since) {
          WalkedCommit item = make(n);
          const WorkPool::Work work = work_for(item, detect);
          task_of[n] = pool.add(std::move(item), work);
        }
        progress.finished(pool.done());
      };
      if (own.walk(head_id, visited)) {
        walked_own = true;
        for (CommitWalk::Node n : own.time_order()) {
          if (order.size() >= budget) break;
          if (own.commit(n).time < since) continue;
          if (task_of.size() <= n) task_of.resize(n + 1, kNone);
          if (task_of[n] == kNone) {
            WalkedCommit item = make(n);
            const WorkPool::Work work = work_for(item, detect);
            task_of[n] = pool.add(std::move(item), work);
          }
          order.push_back(task_of[n]);
        }
        if (detect) {
          graph_commits.reserve(own.size());
          for (CommitWalk::Node n = 0; n < own.size(); ++n) {
            if (own.commit(n).parsed) graph_commits.push_back(graph_item(n));
          }
        }
      } else {
        pool.discard();
      }
    }
    if (peeled) git_object_free(peeled);
    if (raw_object) git_object_free(raw_object);
    git_error_clear();
  }

  if (!walked_own) {
    // The library's walker, for histories this reader leaves to it.
    AuthorKeys authors;
    while (order.size() < budget) {
      git_oid id;
      int rc = git_revwalk_next(&id, library_walk.get());
      if (rc == GIT_ITEROVER) break;
      if (rc < 0) {
        walk_error = git_error_text();
        break;
      }
      git_commit* raw_commit = nullptr;
      if (git_commit_lookup(&raw_commit, walk_from, &id) < 0) {
        walk_error = git_error_text();
        break;
      }
      CommitPtr commit(raw_commit);
      if (settings.commits_read) ++*settings.commits_read;
      const int64_t time = git_commit_time(commit.get());
      if (time < since) continue;
      WalkedCommit item;
      item.id = id;
      item.time = time;
      item.author = authors.key(git_commit_author(commit.get()));
      const char* message = git_commit_message(commit.get());
      item.is_bugfix = message && is_valid_utf8(message) && is_bugfix_message(message);
      item.parent_count = git_commit_parentcount(commit.get());
      item.parents.reserve(item.parent_count);
      for (unsigned p = 0; p < item.parent_count; ++p) {
        item.parents.push_back(*git_commit_parent_id(commit.get(), p));
      }
      if (detect) graph_commits.push_back(item);
      const WorkPool::Work work = work_for(item, detect);
      order.push_back(pool.add(std::move(item), work));
      progress.finished(pool.done());
    }
  }
  library_walk.reset();
  pool.flush();
  // The re-merges outlast the walk by far in histories with many merges.
  if (detect) pool.add_worker();

  // Merges are re-merged once their merge base is known; the bases are searched while the
  // other commits' work goes on.
  std::thread bases;
  if (detect) {
    std::vector<size_t> merges;
    for (size_t n : order) {
      if (pool.commit(n).parent_count == 2) merges.push_back(n);
    }
    if (!merges.empty()) {
      bases = std::thread([&pool, &graph_commits, search_threads, merges = std::move(merges),
                           path = std::string(git_repository_path(repo)), store] {
        RepositoryPtr own_repo = open_with_reader(path, store, nullptr);
        std::vector<WalkedCommit> solved;
        solved.reserve(merges.size());
        for (size_t n : merges) solved.push_back(pool.commit(n));
        find_merge_bases(own_repo.get(), graph_commits, solved, search_threads, [&](size_t i) {
          WalkedCommit& c = pool.commit(merges[i]);
          c.has_base = solved[i].has_base;
          c.base = solved[i].base;
          pool.start(merges[i]);
        });
        pool.flush();
      });
    }
  }
  struct JoinBases {
    std::thread& t;
    ~JoinBases() {
      if (t.joinable()) t.join();
    }
  } join_bases{bases};

  PathTable table(history, rules);
  int64_t first = std::numeric_limits<int64_t>::max();
  int64_t last = std::numeric_limits<int64_t>::min();
  history.commits.reserve(order.size());
  for (size_t n : order) {
    CommitChanges change = pool.take(n, progress);
    const WalkedCommit& item = pool.commit(n);
    first = std::min(first, item.time);
    last = std::max(last, item.time);
    if (change.failed) return err(std::move(change.error));
    CommitRecord record;
    record.author = item.author;
    record.time = item.time;
    record.is_bugfix = item.is_bugfix;
    if (item.parent_count > 1) {
      record.is_merge = true;
      ++history.merge_commits;
      if (change.conflicts && !change.conflicts->empty()) {
        ++history.conflicted_merges;
        for (const std::string& path : *change.conflicts) {
          if (auto index = table.admit(path)) ++history.conflicts[*index];
        }
      }
    } else {
      for (const std::string& path : change.paths) {
        if (auto index = table.admit(path)) record.paths.push_back(*index);
      }
      std::sort(record.paths.begin(), record.paths.end());
      record.paths.erase(std::unique(record.paths.begin(), record.paths.end()), record.paths.end());
    }
    history.commits.push_back(std::move(record));
  }
  if (walk_error) return err(std::move(*walk_error));
  progress.finished(pool.done());
  if (bases.joinable()) bases.join();
  if (settings.merge_time) *settings.merge_time = pool.merge_time();
  if (!history.commits.empty()) {
    history.first_commit = first;
    history.last_commit = last;
  }
  return history;
}

}  // namespace quarn::analyzer
