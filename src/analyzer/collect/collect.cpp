#include "analyzer/collect/collect.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "analyzer/collect/changes.h"
#include "analyzer/collect/commit_graph_file.h"
#include "analyzer/collect/commit_walk.h"
#include "analyzer/collect/merge_base.h"
#include "analyzer/collect/work_pool.h"
#include "analyzer/git_ptr.h"
#include "analyzer/path_rules.h"
#include "analyzer/tree_walk.h"
#include "common/cores.h"
#include "common/unicode.h"
#include "common/utf8.h"

namespace quarn::analyzer {
namespace {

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
    if (is_excluded_path(path, rules_, scratch_)) {
      excluded_.insert(path);
      return std::nullopt;
    }
    return intern_path(history_.paths, history_.path_index, path);
  }

 private:
  History& history_;
  const IgnoreRules& rules_;
  GlobScratch scratch_;
  std::unordered_set<std::string> excluded_;
};

}  // namespace

bool is_excluded_path(std::string_view path, const IgnoreRules& rules, GlobScratch& scratch) {
  return is_generated_path(path) || rules.ignores(path, scratch);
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

// Which commits the History records: those inside the window, up to the budget.
struct WalkLimits {
  int64_t since = std::numeric_limits<int64_t>::min();
  uint64_t budget = std::numeric_limits<uint64_t>::max();
};

WalkLimits walk_limits(const report::AnalysisOptions& options, const Clock& clock) {
  WalkLimits limits;
  if (options.since_days) {
    const int64_t now = clock.now_unix_seconds();
    limits.since = window_start(now < 0 ? 0 : now, *options.since_days);
  }
  if (options.max_commits) limits.budget = *options.max_commits;
  return limits;
}

// What the walk found: the recorded commits, and what the merge-base searches need.
struct Walked {
  std::vector<size_t> order;  // the pool's tasks of the recorded commits, in walk order
  // The commits walked, when conflicts are wanted; the searches read the others on demand.
  std::vector<std::pair<git_oid, GraphCommit>> graph;
  std::optional<std::string> error;  // the library's walk failed after the recorded commits
};

// What a walk makes of one commit for the pool.
enum class Made { task, outside_window, unreadable };

// Walks from HEAD and lists the pool's tasks of the commits `make` turns into tasks, in the
// library's order. Without a budget every commit is given to the pool as soon as the walk has
// visited it, so its work starts while the walk goes on; with one, only the first commits of
// the final order count. Nothing when the walk fails or a commit cannot be made.
template <class Make>
std::optional<Walked> walk_into_pool(CommitWalk& walk, const git_oid& head,
                                     const WalkLimits& limits, bool detect, WorkPool& pool,
                                     CommitProgress& progress, Make make) {
  // Each commit's task; or that `make` gave none, or has not been asked yet.
  constexpr size_t kNotAsked = std::numeric_limits<size_t>::max();
  constexpr size_t kNoTask = kNotAsked - 1;
  std::vector<size_t> task_of;
  bool unreadable = false;
  // The task of a commit, asked of `make` once.
  const auto schedule = [&](CommitWalk::Node n) {
    if (task_of.size() <= n) task_of.resize(walk.size(), kNotAsked);
    if (task_of[n] != kNotAsked) return;
    task_of[n] = kNoTask;
    WalkedCommit item;
    WorkPool::Work work = WorkPool::Work::none;
    switch (make(n, item, work)) {
      case Made::task:
        task_of[n] = pool.add(std::move(item), work);
        break;
      case Made::outside_window:
        break;
      case Made::unreadable:
        unreadable = true;
        break;
    }
  };
  const bool eager = limits.budget == std::numeric_limits<uint64_t>::max();
  const bool walked = walk.walk(head, [&](CommitWalk::Node n) {
    if (eager && !unreadable) schedule(n);
    progress.finished(pool.done());
  });
  if (!walked || unreadable) return std::nullopt;
  Walked out;
  for (CommitWalk::Node n : walk.time_order()) {
    if (out.order.size() >= limits.budget) break;
    schedule(n);
    if (unreadable) return std::nullopt;
    if (task_of[n] != kNoTask) out.order.push_back(task_of[n]);
  }
  if (detect) {
    out.graph.reserve(walk.size());
    for (CommitWalk::Node n = 0; n < walk.size(); ++n) {
      if (walk.commit(n).parsed) out.graph.emplace_back(walk.commit(n).id, walk.graph_commit(n));
    }
  }
  return out;
}

// The walk by the engine's own reader, in the library's order, recording each commit from its
// own text. Nothing when the reader leaves the history to the library (a commit it cannot read
// or parse).
std::optional<Walked> walk_own(git_repository* repo, ObjectReader& reader,
                               std::shared_ptr<const CommitGraphFile> graph_file,
                               const WalkLimits& limits, bool detect, WorkPool& pool,
                               CommitProgress& progress, std::atomic<uint64_t>* commits_read,
                               bool& graph_disagrees) {
  graph_disagrees = false;
  git_oid head;
  git_oid head_tree_id;
  if (!head_commit(repo, head, head_tree_id)) return std::nullopt;
  CommitWalk walk(reader, std::move(graph_file), commits_read);
  const auto make = [&](CommitWalk::Node n, WalkedCommit& item, WorkPool::Work& work) {
    if (!walk.record(n, item)) return Made::unreadable;
    if (item.time < limits.since) return Made::outside_window;
    work = WorkPool::work_for(item, detect);
    return Made::task;
  };
  auto out = walk_into_pool(walk, head, limits, detect, pool, progress, make);
  graph_disagrees = walk.graph_disagrees();
  return out;
}

// The walk of a history whose commit-graph file only the engine reads, without a window: the
// order comes from the file alone, so the walk only hands the recorded commits over, and the
// workers read each commit's author, message, time and parents beside its changes, checking them
// against the file. The merge-base search can start at once. Nothing when the file does not
// lead the walk from HEAD.
std::optional<Walked> walk_by_graph(git_repository* repo, ObjectReader& reader,
                                    std::shared_ptr<const CommitGraphFile> graph_file,
                                    const WalkLimits& limits, bool detect, WorkPool& pool,
                                    CommitProgress& progress, std::atomic<uint64_t>* commits_read) {
  git_oid head;
  git_oid head_tree_id;
  if (!head_commit(repo, head, head_tree_id)) return std::nullopt;
  CommitWalk walk(reader, std::move(graph_file), commits_read);
  const auto make = [&](CommitWalk::Node n, WalkedCommit& item, WorkPool::Work& work) {
    if (!walk.commit(n).in_graph) {
      // Newer than the file: the walk has read the commit itself.
      if (!walk.record(n, item)) return Made::unreadable;
    } else {
      const GraphCommit shape = walk.graph_commit(n);
      item.id = walk.commit(n).id;
      item.time = shape.time;
      item.parents = shape.parents;
      item.parent_count = static_cast<unsigned>(shape.parents.size());
      item.from_graph = true;
    }
    work = WorkPool::work_for(item, detect);
    // A merge needs no work of its own here, but its commit must still be read.
    if (item.from_graph && work == WorkPool::Work::none) work = WorkPool::Work::now;
    return Made::task;
  };
  return walk_into_pool(walk, head, limits, detect, pool, progress, make);
}

// The library's walker, for histories the engine's reader leaves to it.
Walked walk_with_library(git_repository* repo, git_revwalk* walker,
                         const CommitGraphFile* graph_file, const WalkLimits& limits, bool detect,
                         WorkPool& pool, CommitProgress& progress,
                         std::atomic<uint64_t>* commits_read) {
  Walked out;
  AuthorKeys authors;
  while (out.order.size() < limits.budget) {
    git_oid id;
    const int rc = git_revwalk_next(&id, walker);
    if (rc == GIT_ITEROVER) break;
    if (rc < 0) {
      out.error = git_error_text();
      break;
    }
    git_commit* raw = nullptr;
    if (git_commit_lookup(&raw, repo, &id) < 0) {
      out.error = git_error_text();
      break;
    }
    const CommitPtr commit(raw);
    if (commits_read) ++*commits_read;
    const int64_t time = git_commit_time(commit.get());
    if (time < limits.since) continue;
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
    if (detect) {
      // As the library's search reads it: from the commit-graph file where that holds it.
      GraphCommit searched{item.time, 0, item.parents};
      if (!graph_file || read_graph_file_commit(*graph_file, id, searched) != GraphRead::broken) {
        out.graph.emplace_back(id, std::move(searched));
      }
    }
    const WorkPool::Work work = WorkPool::work_for(item, detect);
    out.order.push_back(pool.add(std::move(item), work));
    progress.finished(pool.done());
  }
  return out;
}

// Whether the file leads the walk: only the engine reads it, and no window limits the walk.
bool graph_leads(const CommitGraphFile* file, bool windowed) {
  return file && !file->library_reads() && !windowed;
}

// The walk: the engine's own where it can read the history, else the library's. The library's
// walker is set up in any case: its errors are the walk's, unless the engine's own walk reads
// the history (the library refuses a HEAD whose committer's time git shows as 0). `use_graph`:
// the commit-graph file may lead the walk.
Result<Walked> walk_commits(git_repository* repo, const std::shared_ptr<ObjectStore>& store,
                            const WalkLimits& limits, bool detect, WorkPool& pool,
                            CommitProgress& progress, std::atomic<uint64_t>* commits_read,
                            UnreadableObjects* unreadable, bool use_graph) {
  // The walk reads every commit through the engine's own reader, on a handle of its own.
  ObjectReader* reader = nullptr;
  const RepositoryPtr own_repo =
      open_with_reader(git_repository_path(repo), store, &reader, unreadable);
  git_error_clear();
  git_repository* walk_repo = own_repo ? own_repo.get() : repo;
  git_revwalk* raw = nullptr;
  if (git_revwalk_new(&raw, walk_repo) < 0) return err(git_error_text());
  const RevwalkPtr walker(raw);
  std::optional<std::string> set_up;  // the library's walker's error
  if (git_revwalk_push_head(walker.get()) < 0 ||
      git_revwalk_sorting(walker.get(), GIT_SORT_TIME) < 0) {
    set_up = git_error_text();
    if (!reader) return err(std::move(*set_up));
  }
  const std::shared_ptr<const CommitGraphFile> graph_file =
      use_graph ? store->commit_graph() : nullptr;
  if (reader &&
      graph_leads(graph_file.get(), limits.since != std::numeric_limits<int64_t>::min())) {
    auto by_graph =
        walk_by_graph(walk_repo, *reader, graph_file, limits, detect, pool, progress, commits_read);
    git_error_clear();
    if (by_graph) return std::move(*by_graph);
    pool.discard();
  }
  if (reader) {
    bool graph_disagrees = false;
    auto own = walk_own(walk_repo, *reader, graph_file, limits, detect, pool, progress,
                        commits_read, graph_disagrees);
    if (!own && graph_disagrees) {
      // A file only the engine reads that tells otherwise than the commits: without it.
      pool.discard();
      own = walk_own(walk_repo, *reader, nullptr, limits, detect, pool, progress, commits_read,
                     graph_disagrees);
    }
    git_error_clear();
    if (own) return std::move(*own);
    pool.discard();
  }
  if (set_up) return err(std::move(*set_up));
  const bool library_reads_graph = graph_file && graph_file->library_reads();
  return walk_with_library(walk_repo, walker.get(),
                           library_reads_graph ? graph_file.get() : nullptr, limits, detect, pool,
                           progress, commits_read);
}

// Searches the merge base of every recorded two-parent merge beside the other commits' work,
// in batches, and starts each batch's re-merges as soon as it is done.
void search_merge_bases(WorkPool& pool, std::vector<std::pair<git_oid, GraphCommit>> walked,
                        const std::vector<size_t>& order, const std::string& repo_path,
                        std::shared_ptr<ObjectStore> store, const CollectSettings& settings,
                        unsigned threads) {
  std::vector<size_t> merges;
  for (size_t n : order) {
    if (pool.commit(n).parent_count == 2) merges.push_back(n);
  }
  if (merges.empty()) return;
  pool.run_beside([&pool, walked = std::move(walked), merges = std::move(merges), threads,
                   repo_path, store = std::move(store), unreadable = settings.unreadable,
                   before_batch = settings.before_merge_batch](const std::atomic<bool>& stop) {
    // Commits the walk did not read are read on demand, as the library's search reads them.
    RepositoryPtr repo = open_with_reader(repo_path, store, nullptr, unreadable);
    std::shared_ptr<const CommitGraphFile> file = store->commit_graph();
    if (file && !file->library_reads()) file.reset();
    CommitGraph graph([repo = repo.get(), file](const git_oid& id, GraphCommit& out) {
      return read_graph_commit(repo, file.get(), id, out);
    });
    for (const auto& [id, commit] : walked) graph.add(id, commit);
    constexpr size_t kBatch = 256;
    for (size_t start = 0; start < merges.size() && !stop; start += kBatch) {
      if (before_batch) {
        before_batch(stop);
        if (stop) break;
      }
      const size_t end = std::min(merges.size(), start + kBatch);
      std::vector<std::pair<git_oid, git_oid>> pairs;
      for (size_t i = start; i < end; ++i) {
        const WalkedCommit& c = pool.commit(merges[i]);
        pairs.emplace_back(c.parents[0], c.parents[1]);
      }
      const std::vector<std::optional<git_oid>> bases = graph.merge_bases(pairs, threads);
      git_error_clear();
      for (size_t i = start; i < end; ++i) {
        WalkedCommit& c = pool.commit(merges[i]);
        c.has_base = bases[i - start].has_value();
        if (c.has_base) c.base = *bases[i - start];
        pool.start(merges[i]);
      }
    }
    pool.flush();
  });
}

// The History from the walk's commits and their work, in walk order; the first failure of a
// commit's work, or of the walk itself after it, fails it. `walk_again` is set, and nothing
// returned, when a commit the walk took from a commit-graph file disagrees with it.
Result<History> fold_history(History history, const Walked& walked, WorkPool& pool,
                             CommitProgress& progress, const IgnoreRules& rules,
                             const UnreadableObjects* unreadable, bool& walk_again) {
  // An object the walk needed is not there: whatever the History would say, it would be wrong.
  const auto lacking = [unreadable] {
    const UnreadableObjects::Noted noted = *unreadable->first();
    const bool missing = noted.trouble.kind == ObjectTrouble::Kind::missing;
    return err("object " + noted.hex() + (missing ? " is missing" : " cannot be read"));
  };
  PathTable table(history, rules);
  int64_t first = std::numeric_limits<int64_t>::max();
  int64_t last = std::numeric_limits<int64_t>::min();
  history.commits.reserve(walked.order.size());
  for (size_t n : walked.order) {
    CommitChanges change = pool.take(n, progress);
    if (change.walk_again) {
      walk_again = true;
      return err(std::string());
    }
    if (unreadable && unreadable->any()) return lacking();
    const WalkedCommit& item = pool.commit(n);
    CommitDetails details;
    if (change.details) {
      details = std::move(*change.details);
    } else {
      details = CommitDetails{item.time, item.author, item.is_bugfix, item.parent_count};
    }
    first = std::min(first, details.time);
    last = std::max(last, details.time);
    if (change.failed) return err(std::move(change.error));
    CommitRecord record;
    record.author = std::move(details.author);
    record.time = details.time;
    record.is_bugfix = details.is_bugfix;
    if (details.parent_count > 1) {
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
  if (unreadable && unreadable->any()) return lacking();
  if (walked.error) return err(*walked.error);
  progress.finished(pool.done());
  if (!history.commits.empty()) {
    history.first_commit = first;
    history.last_commit = last;
  }
  return history;
}

}  // namespace

bool graph_leads_walk(const ObjectStore& store, const report::AnalysisOptions& options) {
  return graph_leads(store.commit_graph().get(), options.since_days.has_value());
}

Result<History> collect_history(git_repository* repo, const report::AnalysisOptions& options,
                                const IgnoreRules& rules, ProgressEmitter& emitter,
                                const CollectSettings& settings) {
  std::string head_branch;
  {
    git_reference* raw = nullptr;
    if (git_repository_head(&raw, repo) < 0) return err(git_error_text());
    const ReferencePtr head(raw);
    head_branch = head_branch_name(head.get());
  }
  const WalkLimits limits = walk_limits(options, *settings.clock);
  const bool detect = options.detect_conflicts;
  const std::shared_ptr<ObjectStore> store =
      settings.store ? settings.store : ObjectStore::open(repo, kWalkCacheBytes);
  const unsigned threads = settings.threads ? settings.threads : usable_cores();
  // Sent events stay sent when the walk is done again.
  CommitProgress progress(emitter, limits.budget);
  // A commit-graph file that disagrees with the commits is dropped, and the walk done again.
  for (bool use_graph = true;; use_graph = false) {
    // The walk itself keeps one thread busy: the workers take the others.
    WorkPool pool(git_repository_path(repo), store, threads - 1, detect, settings.unreadable,
                  settings.deepest_library_merge);
    Result<Walked> walked = walk_commits(repo, store, limits, detect, pool, progress,
                                         settings.commits_read, settings.unreadable, use_graph);
    if (!walked) return err(std::move(walked).error());
    pool.flush();
    if (detect) {
      // The re-merges outlast the walk by far in histories with many merges.
      pool.add_worker();
      search_merge_bases(pool, std::move(walked->graph), walked->order, git_repository_path(repo),
                         store, settings, threads);
    }
    History history;
    history.head_branch = head_branch;
    bool walk_again = false;
    Result<History> folded = fold_history(std::move(history), *walked, pool, progress, rules,
                                          settings.unreadable, walk_again);
    if (walk_again && use_graph) continue;
    // A failed walk needs no more merge bases: the search stops before it is waited for.
    if (!folded) pool.stop_beside();
    pool.join_beside();
    if (settings.merge_time) *settings.merge_time = pool.merge_time();
    return folded;
  }
}

}  // namespace quarn::analyzer
